// What a child gets of its parent, in each of the ways the suite starts
// programs: no descriptor but its own three, no blocked or ignored signal,
// and, run under another identity or with the fixed environment, nothing of
// the caller's environment, PATH included.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "utils/Command.h"
#include "utils/FileDescriptor.h"
#include "utils/Process.h"
#include "utils/RootOwnedFile.h"

namespace {

// Runs the same shell scripts through five ways of starting a program and compares what each child
// prints about its own descriptors and signals with an untouched state. The starters hide their
// differences behind one function from script to output, so each parameterised test runs once per
// starter. A second group fills the test process's environment with foreign values, runs env, and
// searches the printed variables. Where a Process is used directly, readAll collects its output
// until an empty piece marks the end, and wait comes after that, because a child blocked on a full
// pipe would never exit.
std::string readAll(Utils::Process& child)
{
    std::string text;
    for (std::string piece = child.readOutput(); !piece.empty(); piece = child.readOutput()) {
        text += piece;
    }
    return text;
}

// Only the output comes back and the exit status is dropped, so a script has to print what it
// finds.
struct Starter {
    const char* name;
    // Runs the shell script and gives its standard output.
    std::function<std::string(const std::string&)> run;
};

const Starter kStarters[] = {
    {"Process",
     [](const std::string& script) {
         Utils::Process child("sh", {"-c", script}, ::getuid(), ::getgid(), false);
         std::string output = readAll(child);
         child.wait();
         return output;
     }},
    {"ProcessWithOutputDescriptor",
     [](const std::string& script) {
         // The braces send the output of the whole script to descriptor 7, not just that of its
         // last command. The 7 in the options asks for the child's output to be read from that
         // descriptor.
         Utils::ProcessOptions options{"sh", {"-c", "{ " + script + "; } >&7"}, ::getuid(), ::getgid(), false, 7, {}};
         Utils::Process child(options);
         std::string output = readAll(child);
         child.wait();
         return output;
     }},
    // The file checked is the file run: its descriptor reaches no further.
    {"ProcessFromADescriptor",
     [](const std::string& script) {
         // Only the descriptor's number goes into the options, so shell keeps ownership and has to
         // stay open until the child has started.
         const Utils::FileDescriptor shell = Utils::openRootOwnedFile("/bin/sh");
         Utils::ProcessOptions options{"sh", {"-c", script}, ::getuid(), ::getgid(), false, std::nullopt, {}};
         options.programDescriptor = shell.get();
         Utils::Process child(options);
         std::string output = readAll(child);
         child.wait();
         return output;
     }},
    {"Program", [](const std::string& script) { return Utils::runCommand("sh", {"-c", script}).output; }},
    {"CommandLine", [](const std::string& script) { return Utils::runCommand(script).output; }},
};

// GoogleTest finds this by name and prints the starter's name in place of the struct's raw bytes.
void PrintTo(const Starter& starter, std::ostream* out)
{
    *out << starter.name;
}

class ChildInheritance : public ::testing::TestWithParam<Starter> {};

TEST_P(ChildInheritance, NoDescriptorButItsOwnReachesTheChild)
{
    // Opened without close-on-exec, as a library the caller hosts might.
    const Utils::FileDescriptor leaked(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked);
    // An inherited descriptor keeps its number, so the child can look for the same number under
    // its own /proc entry.
    const std::string fd = std::to_string(leaked.get());
    EXPECT_EQ(GetParam().run("if [ -e /proc/$$/fd/" + fd + " ]; then echo leaked; else echo clean; fi"), "clean\n");
}

TEST_P(ChildInheritance, SignalsTheCallerBlocksOrIgnoresAreTheChildsAgain)
{
    // A blocked mask and ignored signals both survive exec, while handlers don't. The test
    // therefore uses exactly these two, and a child has them cleared only if the starter resets
    // them.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t previousMask;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask), 0);
    const auto previousTerm = ::signal(SIGTERM, SIG_IGN);
    const auto previousInt = ::signal(SIGINT, SIG_IGN);
    // With exec, grep takes over the shell's process, so the sets printed are those of the very
    // process that was started.
    const std::string output = GetParam().run("exec grep -E '^Sig(Blk|Ign):' /proc/self/status");
    ::signal(SIGINT, previousInt);
    ::signal(SIGTERM, previousTerm);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    // Every bit must be zero. On x86 Linux an inherited SIGUSR1 (10) would show as 200 in SigBlk,
    // and SIGINT (2) with SIGTERM (15) as 4002 in SigIgn.
    EXPECT_EQ(output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

INSTANTIATE_TEST_SUITE_P(Starters, ChildInheritance, ::testing::ValuesIn(kStarters),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Sets a variable for one test and puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv gave.
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // A copy would put the old value back a second time, so copying is ruled out.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable()
    {
        // An empty optional means the variable wasn't set at all, so it is removed again and not
        // left as an empty string.
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the string literals used
    // here do.
    const char* name_;
    std::optional<std::string> previous_;
};

// A caller whose environment is somebody else's: a planted "env" first in
// PATH, a library to preload, a field separator and a marker.
class ForeignEnvironment : public ::testing::Test {
protected:
    ForeignEnvironment()
    {
        const auto planted = directory_.path() / "env";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is made executable. Opening up the directory as well lets another user reach
        // the planted file; otherwise the lookup could miss it merely for lack of permission.
        std::ofstream(planted) << "#!/bin/sh\necho planted\n";
        ::chmod(planted.c_str(), 0755);
        ::chmod(directory_.path().c_str(), 0755);
    }

    static void expectNothingOfTheCallers(const std::string& environment)
    {
        // The word appears if the planted program ran, and "env" is started by bare name so that a
        // lookup through the caller's PATH would find it.
        EXPECT_EQ(environment.find("planted"), std::string::npos) << environment;
        EXPECT_EQ(environment.find("KESTRIX_TEST_CALLER"), std::string::npos) << environment;
        EXPECT_EQ(environment.find("IFS="), std::string::npos) << environment;
        EXPECT_EQ(environment.find("/nonexistent/kestrix-preload.so"), std::string::npos) << environment;
        EXPECT_EQ(environment.find("LD_LIBRARY_PATH="), std::string::npos) << environment;
        // The searches above would also pass on empty output. These two demand that env really ran
        // and printed the fixed values, each up to the end of its line.
        EXPECT_NE(environment.find("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n"), std::string::npos) << environment;
        EXPECT_NE(environment.find("LC_ALL=C\n"), std::string::npos) << environment;
    }

    // Must stay the first member, because path_ uses it. Destruction runs in reverse, so the
    // variables are put back before the directory goes.
    KestrixTest::TempDir directory_;
    ScopedVariable path_{"PATH", directory_.path().string() + ":/usr/bin:/bin"};
    ScopedVariable marker_{"KESTRIX_TEST_CALLER", "caller"};
    ScopedVariable separator_{"IFS", "/"};
    ScopedVariable libraries_{"LD_LIBRARY_PATH", "/nonexistent"};
    ScopedVariable preload_{"LD_PRELOAD", "/nonexistent/kestrix-preload.so"};
};

TEST_F(ForeignEnvironment, ACommandWithTheFixedEnvironmentGetsNoneOfIt)
{
    Utils::CommandOptions options;
    options.fixedEnvironment = true;
    options.errors = Utils::CommandErrors::Discard;
    expectNothingOfTheCallers(Utils::runCommand("env", {}, options).output);
}

TEST_F(ForeignEnvironment, AChildUnderAnotherIdentityGetsNoneOfIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to start a child as another user";
    }
    // The record belongs to the C library and may be overwritten by a later lookup, so its ids are
    // used right away and nothing is freed.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    Utils::Process child("env", {}, nobody->pw_uid, nobody->pw_gid, true);
    const std::string environment = readAll(child);
    EXPECT_EQ(child.wait(), 0);
    expectNothingOfTheCallers(environment);
}

} // namespace
