// Commands through the shell and programs started without one.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "SanitizerRuntimes.h"
#include "TempDir.h"
#include "utils/Command.h"

namespace {

namespace fs = std::filesystem;
using KestrixTest::CaptureFd;

// Reads byte for byte. A file that can't be opened gives an empty string, so a missing file shows
// up as a failed comparison, not as an exception.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(RunCommand, GivesOutputAndRawWaitStatus)
{
    const auto result = Utils::runCommand("printf x; exit 3");
    EXPECT_EQ(result.output, "x");
    // The status is the one waitpid gives, with the exit code in its second byte: 3 becomes 3 *
    // 256 = 768. A caller has to unpack it before comparing it with an exit code.
    EXPECT_EQ(result.exitStatus, 768);
}

TEST(RunCommand, ACommandThatPrintsNothingGivesEmptyOutput)
{
    const auto result = Utils::runCommand("true");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(RunCommand, CollectsOutputLongerThanOneRead)
{
    // The numbers with their line feeds come to 18 + 270 + 3600 + 5005 = 8893 bytes, enough to
    // need several reads with a small buffer.
    const auto result = Utils::runCommand("seq 1 2000");
    std::string expected;
    for (int i = 1; i <= 2000; ++i) {
        expected += std::to_string(i) + "\n";
    }
    EXPECT_EQ(result.output, expected);
}

TEST(RunCommandWithInput, FeedsTheTextUpToItsFirstNull)
{
    KestrixTest::TempDir directory;
    const fs::path file = directory.path() / "input";
    using namespace std::string_literals;
    // The s suffix makes a string of seven characters with the null inside it. A plain literal
    // would already end at "abc" when turned into a string, and the cut made by the call would go
    // untested.
    EXPECT_EQ(Utils::runCommandWithInput("cat > " + file.string(), "abc\0def"s), 0);
    EXPECT_EQ(contentOf(file), "abc");
}

TEST(RunCommandWithInput, ACommandThatDoesNotReadItsInputIsReportedNotFatal)
{
    // A megabyte does not fit into the pipe: without care the caller dies of
    // SIGPIPE once the command has ended.
    EXPECT_EQ(Utils::runCommandWithInput("exit 5", std::string(1 << 20, 'x')), 5 << 8);
}

TEST(RunProgram, AGivenInputReachesTheProgramAndEnds)
{
    Utils::CommandOptions options;
    options.input = "line one\nline two\n";
    // cat ends when its input ends, so a result at all shows that the writing end of its input was
    // closed after the text.
    EXPECT_EQ(Utils::runCommand("cat", {}, options).output, "line one\nline two\n");
    // A program that never reads a megabyte of input neither stalls the call
    // nor takes it down with SIGPIPE.
    const std::string large(1 << 20, 'x');
    options.input = large;
    EXPECT_EQ(Utils::runCommand("sh", {"-c", "exit 4"}, options).exitStatus, 4 << 8);
    // An empty input is an input that ends at once, not ours.
    options.input = "";
    // wc counts what it can read until the input ends. On an inherited standard input it could
    // wait or count foreign bytes; the expected 0 shows it got an input of its own.
    EXPECT_EQ(Utils::runCommand("wc", {"-c"}, options).output, "0\n");
}

TEST(RunProgram, ArgumentsReachTheProgramUnchanged)
{
    // printf repeats its format until the arguments run out, so each of the four comes back
    // followed by a bar. A shell in between would have replaced $(echo hi), taken the quotes away
    // and cut the command at the semicolon.
    const auto result = Utils::runCommand("printf", {"%s|", "a b", "$(echo hi)", "'q'; rm -rf /x", ""});
    // The last two bars belong to the third argument and to the empty fourth one, which must be
    // passed on and not dropped.
    EXPECT_EQ(result.output, "a b|$(echo hi)|'q'; rm -rf /x||");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(RunProgram, InheritedOutputGoesToOurOwnStandardOutput)
{
    Utils::CommandOptions options;
    options.output = Utils::CommandOutput::Inherit;
    // The redirection has to be in place before the program starts, since the child takes over
    // descriptor 1 as it is at that moment.
    CaptureFd output(STDOUT_FILENO, CaptureFd::Target::File);
    const auto result = Utils::runCommand("printf", {"%s", "straight through"}, options);
    EXPECT_EQ(output.finish(), "straight through");
    EXPECT_EQ(result.exitStatus, 0);
    // Inherited output bypasses the collecting pipe, so the result has nothing to hold.
    EXPECT_EQ(result.output, "");
}

TEST(RunProgram, ExtraEnvironmentIsAddedAndReplacesVariables)
{
    ::setenv("KESTRIX_TEST_KEPT", "kept", 1);
    ::setenv("LANG", "ru_RU.UTF-8", 1);
    Utils::CommandOptions options;
    // LANG exists in our environment with another value and must be replaced, while the second
    // name is new. Its value holds an equals sign and a blank to show that neither cuts it short.
    options.environment = {{"LANG", "C"}, {"KESTRIX_TEST_ADDED", "a=b c"}};
    // The count from grep tells a replaced variable from one added a second time: two LANG entries
    // would give 2. The pattern includes the equals sign so that LANGUAGE doesn't count.
    const auto result = Utils::runCommand(
        "sh", {"-c", "printf '%s/%s/%s/' \"$LANG\" \"$KESTRIX_TEST_ADDED\" \"$KESTRIX_TEST_KEPT\"; env | grep -c '^LANG='"},
        options);
    EXPECT_EQ(result.output, "C/a=b c/kept/1\n");
    ::unsetenv("KESTRIX_TEST_KEPT");
}

TEST(RunProgram, AFixedEnvironmentKeepsNothingOfOurs)
{
    ::setenv("KESTRIX_TEST_KEPT", "kept", 1);
    ::setenv("LANGUAGE", "de", 1);
    Utils::CommandOptions options;
    options.fixedEnvironment = true;
    options.environment = {{"KESTRIX_TEST_ADDED", "added"}, {"LC_ALL", "POSIX"}};
    // Given by its full path, and env prints its variables in the order it receives them. The
    // comparison below therefore fixes the order too: PATH, the sanitizer's variables if there are
    // some, then those from the options as listed.
    const auto result = Utils::runCommand("/usr/bin/env", {}, options);
    // A sanitizer build hands its runtimes on, for host programs that load
    // one of its modules.
    const std::string runtimes = KestrixTest::sanitizerRuntimes();
    // The last character of the list is cut off before the comparison. An empty list means that
    // neither of the two variables is expected.
    const std::string sanitizerVariables =
        runtimes.empty() ? ""
                         : "LD_PRELOAD=" + runtimes.substr(0, runtimes.size() - 1)
                               + "\nASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0\n";
    EXPECT_EQ(result.output,
              "PATH=/usr/sbin:/usr/bin:/sbin:/bin\n" + sanitizerVariables + "KESTRIX_TEST_ADDED=added\nLC_ALL=POSIX\n");
    ::unsetenv("KESTRIX_TEST_KEPT");
    ::unsetenv("LANGUAGE");
}

// Whether the child holds its pipes open or has none, it is killed and
// reaped at the limit.
TEST(RunProgram, AChildPastItsTimeLimitIsKilledAndReported)
{
    for (const auto output : {Utils::CommandOutput::Capture, Utils::CommandOutput::Discard}) {
        Utils::CommandOptions options;
        options.output = output;
        options.timeLimit = std::chrono::milliseconds(200);
        const auto started = std::chrono::steady_clock::now();
        try {
            Utils::runCommand("sleep", {"30"}, options);
            // FAIL returns from the test at once, so the checks after the catch block run only
            // when the time limit raised its exception.
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "'sleep' timed out");
        }
        // Ten seconds leave a slow machine plenty of room over the 200 ms limit, yet stay below
        // the 30 seconds that sleep would take if the call merely waited for it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        // waitpid gives -1 when this process has no children at all. A child still running would
        // give 0, and an ended but unreaped one its process id. The check relies on no other child
        // of the test program being around.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child left unreaped";
    }
    Utils::CommandOptions options;
    // A limit that isn't reached must leave the result as it is without one.
    options.timeLimit = std::chrono::seconds(30);
    EXPECT_EQ(Utils::runCommand("echo", {"in time"}, options).output, "in time\n");
}

// One combination of modes with the three places where text can turn up. The last member defaults
// to empty, so a row names it only when the errors are collected.
struct StreamCase {
    Utils::CommandOutput output;
    Utils::CommandErrors errors;
    const char* expectedOutput;
    const char* expectedErrors; // on our own standard error
    const char* expectedCollectedErrors = "";
};

class RunProgramStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RunProgramStreams, SendOutputAndErrorsWhereAsked)
{
    Utils::CommandOptions options;
    options.output = GetParam().output;
    options.errors = GetParam().errors;
    // Set up for all modes, not just Inherit: for the others an empty capture proves that nothing
    // slipped through to our standard error.
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    // The shell writes "out" before "err", so the merged case has a fixed order, "out\nerr\n",
    // when both go down the same pipe.
    const auto result = Utils::runCommand("sh", {"-c", "echo out; echo err >&2"}, options);
    EXPECT_EQ(result.output, GetParam().expectedOutput);
    EXPECT_EQ(errors.finish(), GetParam().expectedErrors);
    EXPECT_EQ(result.errors, GetParam().expectedCollectedErrors);
    EXPECT_EQ(result.exitStatus, 0);
}

// Captured output is paired with all four error modes, discarded output with three: merging is
// tried only where there is collected output to merge into.
INSTANTIATE_TEST_SUITE_P(
    Modes, RunProgramStreams,
    ::testing::Values(StreamCase{Utils::CommandOutput::Capture, Utils::CommandErrors::Inherit, "out\n", "err\n"},
                      StreamCase{Utils::CommandOutput::Capture, Utils::CommandErrors::MergeIntoOutput, "out\nerr\n", ""},
                      StreamCase{Utils::CommandOutput::Capture, Utils::CommandErrors::Discard, "out\n", ""},
                      StreamCase{Utils::CommandOutput::Discard, Utils::CommandErrors::Inherit, "", "err\n"},
                      StreamCase{Utils::CommandOutput::Discard, Utils::CommandErrors::Discard, "", ""},
                      StreamCase{Utils::CommandOutput::Capture, Utils::CommandErrors::Capture, "out\n", "", "err\n"},
                      StreamCase{Utils::CommandOutput::Discard, Utils::CommandErrors::Capture, "", "", "err\n"}));

TEST(RunProgram, CollectedErrorsNeverStallAChildThatFillsOnePipeFirst)
{
    // Far more than a pipe holds, first on standard error, then on output,
    // then on error again: reading one stream to its end before the other
    // would leave the child blocked for ever.
    Utils::CommandOptions options;
    // Output keeps its default mode, so two pipes are open at once and both have to be drained as
    // data arrives.
    options.errors = Utils::CommandErrors::Capture;
    const auto result = Utils::runCommand(
        "sh", {"-c", "head -c 300000 /dev/zero >&2; head -c 200000 /dev/zero; echo end >&2; exit 2"}, options);
    EXPECT_EQ(result.output.size(), 200000u);
    // 300000 zero bytes and the four of "end\n". That line is written after the standard output
    // has been filled, so it also shows that reading of the errors went on to their end.
    EXPECT_EQ(result.errors.size(), 300004u);
    EXPECT_EQ(result.errors.substr(result.errors.size() - 4), "end\n");
    EXPECT_EQ(result.exitStatus, 2 << 8);
}

TEST(RunProgram, CollectedErrorsTellWhyAProgramCouldNotStart)
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::Capture;
    // Our own standard error is watched as well: the message must arrive in the result and nowhere
    // else.
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    const auto result = Utils::runCommand("/nonexistent/kestrix-program", {}, options);
    EXPECT_EQ(errors.finish(), "");
    EXPECT_EQ(result.errors, "Can't exec '/nonexistent/kestrix-program': No such file or directory\n");
    // A failed start isn't thrown as an exception but looks like a program that ended with 127,
    // the code shells use for a command not found.
    EXPECT_EQ(WEXITSTATUS(result.exitStatus), 127);
}

TEST(RunProgram, AProgramThatCannotStartEndsWith127AndSaysWhy)
{
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    const auto result = Utils::runCommand("/nonexistent/kestrix-program", {});
    // WEXITSTATUS means something only for a normal exit, so that is checked first.
    EXPECT_TRUE(WIFEXITED(result.exitStatus));
    EXPECT_EQ(WEXITSTATUS(result.exitStatus), 127);
    EXPECT_EQ(errors.finish(), "Can't exec '/nonexistent/kestrix-program': No such file or directory\n");
}

TEST(RunProgram, ExitCodesAndSignalsShowInTheWaitStatus)
{
    EXPECT_EQ(Utils::runCommand("sh", {"-c", "exit 4"}).exitStatus, 4 << 8);
    // $$ is the shell's own process id, so the shell ends by the signal and not by an exit code.
    // WTERMSIG is valid only after WIFSIGNALED, hence the ASSERT before it.
    const auto killed = Utils::runCommand("sh", {"-c", "kill -TERM $$"});
    ASSERT_TRUE(WIFSIGNALED(killed.exitStatus));
    EXPECT_EQ(WTERMSIG(killed.exitStatus), SIGTERM);
}

TEST(RunProgram, LooksTheProgramUpInPath)
{
    // A name without a slash is searched for in PATH, unlike the full paths used in the tests
    // above.
    EXPECT_EQ(Utils::runCommand("echo", {"found"}).output, "found\n");
}

} // namespace
