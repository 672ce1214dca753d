// Child processes with pipes: output in pieces and lines, exit codes and
// signals, failures reported by the child, and the extra output descriptor.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "utils/Process.h"

namespace {

// Runs a script under the user and group the test program already has.
Utils::Process shell(const std::string& script)
{
    return Utils::Process("sh", {"-c", script}, ::getuid(), ::getgid(), false);
}

TEST(Process, ReadsLinesAndKeepsTheRestForLaterReads)
{
    auto child = shell("printf 'first\\nsecond'");
    EXPECT_EQ(child.readLine(), "first");
    // The last line has no line end; it is complete once the output ends. The next call finds
    // nothing left and gives an empty string.
    EXPECT_EQ(child.readLine(), "second");
    EXPECT_EQ(child.readLine(), "");
    EXPECT_EQ(child.wait(), 0);
}

TEST(Process, TextAfterALineEndInTheSamePieceComesOutFirst)
{
    auto child = shell("printf 'abc\\nxyz'");
    // Everything is in the pipe before the first read, so one read takes it.
    ASSERT_EQ(child.wait(), 0);
    EXPECT_EQ(child.readLine(), "abc");
    // The read that served readLine also took "xyz" from the pipe, so readOutput has to hand out
    // that kept rest before it reads again.
    EXPECT_EQ(child.readOutput(), "xyz");
    EXPECT_EQ(child.readOutput(), "");
}

TEST(Process, ALineWithItsLineEndLeavesNothingPending)
{
    auto child = shell("printf 'abc\\n'");
    ASSERT_EQ(child.wait(), 0);
    EXPECT_EQ(child.readLine(), "abc");
    // Only the text after the line end would be kept, and here there is none, so the result is
    // empty and not a lone line end.
    EXPECT_EQ(child.readOutput(), "");
}

TEST(Process, InputReachesTheChildAndClosingItEndsTheChild)
{
    Utils::Process child("cat", {}, ::getuid(), ::getgid(), false);
    child.writeInput("hello");
    // cat runs until its input ends, and nothing else here closes that input, so wait has to do it
    // or it would never return.
    EXPECT_EQ(child.wait(), 0);
    // The output stays readable after the child has been waited for.
    EXPECT_EQ(child.readOutput(), "hello");
}

struct ExitCase {
    const char* script;
    int exitCode;
};

class ProcessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExit, WaitGivesTheCodeEveryTime)
{
    auto child = shell(GetParam().script);
    EXPECT_EQ(child.wait(), GetParam().exitCode);
    // The system gives out a child's status only once, so the second call has to answer from the
    // code that was kept.
    EXPECT_EQ(child.wait(), GetParam().exitCode);
}

TEST_P(ProcessExit, WaitAfterIsFinishedGivesTheSameCode)
{
    auto child = shell(GetParam().script);
    // Here the end of the child is noticed by isFinished and not by wait, and the status must not
    // be lost between the two.
    while (!child.isFinished()) {
        ::usleep(1000);
    }
    EXPECT_TRUE(child.isFinished());
    EXPECT_EQ(child.wait(), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProcessExit,
                         ::testing::Values(ExitCase{"exit 0", 0}, ExitCase{"exit 42", 42},
                                           // a signal counts as exit code 1
                                           ExitCase{"kill -KILL $$", 1}));

// A child still running when its owner goes is ended and reaped, also one
// that ignores SIGTERM.
TEST(Process, AnAbandonedChildIsEndedAndReaped)
{
    for (const char* script : {"exec sleep 30", "trap '' TERM; while :; do sleep 1; done"}) {
        pid_t pid = -1;
        {
            // The inner block ends the life of the Process object while the child still runs, so
            // the destructor has to stop it.
            Utils::Process child("sh", {"-c", script}, ::getuid(), ::getgid(), false);
            pid = child.pid();
            ::usleep(100000); // the trap is in place
        }
        errno = 0;
        // A result of -1 with ECHILD means that the process is no longer a child of this one. A
        // child still running would give 0, and one that ended without being reaped would give its
        // pid.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << script;
        EXPECT_EQ(errno, ECHILD) << script;
    }
}

TEST(Process, InterruptSendsSigint)
{
    auto child = shell("trap 'exit 7' INT; echo ready; while :; do sleep 0.01; done");
    // The script prints "ready" after setting its trap, so once this line is read SIGINT is caught
    // and leads to exit 7.
    ASSERT_EQ(child.readLine(), "ready");
    child.interrupt();
    EXPECT_EQ(child.wait(), 7);
}

TEST(Process, AProgramThatCannotStartEndsWithCodeOneAndSaysWhy)
{
    Utils::Process child("/nonexistent/kestrix-program", {}, ::getuid(), ::getgid(), false);
    // The start fails inside the child, so the reason is read from its error output and no
    // exception is thrown here.
    EXPECT_EQ(child.readAllErrors(), "Can't exec '/nonexistent/kestrix-program': No such file or directory\n");
    EXPECT_EQ(child.wait(), 1);
}

TEST(Process, OutputOnAnotherDescriptorLeavesTheChildWithoutDescriptorOne)
{
    Utils::ProcessOptions options;
    options.program = "sh";
    // The test for /proc/self/fd/1 is done by the shell itself, so self is the child, and the
    // answer is written to descriptor 5 because descriptor 1 should not exist.
    options.arguments = {"-c", "echo out >&5; if [ -e /proc/self/fd/1 ]; then echo has-1 >&5; else echo no-1 >&5; fi"};
    options.uid = ::getuid();
    options.gid = ::getgid();
    options.outputDescriptor = 5;
    Utils::Process child(options);
    EXPECT_EQ(child.readLine(), "out");
    EXPECT_EQ(child.readLine(), "no-1");
    EXPECT_EQ(child.wait(), 0);
}

TEST(Process, ReadPromptStopsAtAColonAndLowerCases)
{
    // The pause splits the output into two pieces, and the first has no colon, so reading must go
    // on. The final sleep keeps the output open, so the prompt has to be recognised by its colon
    // and not by the end of output. Spaces after the colon are kept.
    auto child = shell("printf 'Some banner\\n'; sleep 0.1; printf 'Enter PIN:  '; exec sleep 5");
    EXPECT_EQ(child.readPrompt(), "some banner\nenter pin:  ");
}

TEST(Process, ReadPromptIsEmptyWhenOutputEndsWithoutOne)
{
    // The output ends without a colon, and the text read so far is not given out as a prompt.
    auto child = shell("printf 'no prompt here'");
    EXPECT_EQ(child.readPrompt(), "");
}

TEST(Process, ErrorsAreReadApartFromOutput)
{
    auto child = shell("echo out; echo err >&2");
    // The error output is read to its end first, while the line on the normal output waits in its
    // own pipe.
    EXPECT_EQ(child.readAllErrors(), "err\n");
    EXPECT_EQ(child.readLine(), "out");
    EXPECT_EQ(child.wait(), 0);
}

TEST(Process, WritingToAChildThatHasEndedDoesNotKillTheCaller)
{
    auto child = shell("exit 3");
    // Waiting for the end makes sure that nobody reads the pipe any more when the write below
    // starts.
    while (!child.isFinished()) {
        ::usleep(1000);
    }
    // Without care this raises SIGPIPE, which ends the test program.
    child.writeInput(std::string(100000, 'x'));
    EXPECT_EQ(child.wait(), 3);
}

TEST(Process, AMovedProcessKeepsItsChild)
{
    // The child blocks in read until it gets a line, so the reply shows that input and output both
    // work through the object it was moved to.
    auto first = shell("read line; echo \"got $line\"");
    Utils::Process second(std::move(first));
    second.writeInput("it\n");
    EXPECT_EQ(second.readLine(), "got it");
    EXPECT_EQ(second.wait(), 0);
}

} // namespace
