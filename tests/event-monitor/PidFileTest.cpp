// The session's PID file as the monitor's start reads and writes it, in
// process: which contents mean "already running", which are stale and
// replaced, and which fail the start.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <QCoreApplication>

#include <memory>
#include <optional>

#include "EventMonitor.h"
#include "EventMonitorExceptions.h"
#include "PrivateSystemBus.h"
#include "Program.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/GlobalConfig.h"
#include "token/Application.h"
#include "utils/Files.h"

namespace {

namespace fs = std::filesystem;

// What a start must do with the file it finds. Replaced means the start succeeds and the file then
// holds its own id; the other two mean the start throws and leaves the file as it was.
enum class Outcome { Replaced, AlreadyRunning, NotANumber };

struct PidFileCase {
    // Becomes the tail of the gtest test name, so it must be unique among the cases and made of
    // letters, digits and underscores.
    std::string name;
    // The file's text, made when the case runs (a process id may be in it).
    std::function<std::string(pid_t live, pid_t dead)> content;
    Outcome outcome;
};

// gtest finds this overload through the argument's namespace; without it a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const PidFileCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// A process that runs for the test, and the id of one that is gone.
class Processes {
public:
    Processes()
    {
        live_ = ::fork();
        // The child sleeps until the destructor kills it. Both children leave with _exit, so that
        // they never run the test program's own exit handlers or flush its copied output buffers.
        if (live_ == 0) {
            ::pause();
            ::_exit(0);
        }
        // This child ends at once and is reaped below. Until it is reaped it stays a zombie whose
        // id still answers a signal probe, so the wait is what makes the id a dead one.
        dead_ = ::fork();
        if (dead_ == 0) {
            ::_exit(0);
        }
        ::waitpid(dead_, nullptr, 0);
    }
    ~Processes()
    {
        ::kill(live_, SIGKILL);
        ::waitpid(live_, nullptr, 0);
    }
    pid_t live() const { return live_; }
    pid_t dead() const { return dead_; }

private:
    pid_t live_ = -1;
    pid_t dead_ = -1;
};

// The monitor's start reaches logind: a fake one on a private system bus,
// for the whole program (Qt's system bus connection is made once).
class SystemBusWithLogind {
public:
    SystemBusWithLogind()
    {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
        // The session id given here has to match XDG_SESSION_ID in SetUp. The wait that follows
        // ends when the fake has made its locks file, or early when the fake has exited.
        logind_.emplace(std::vector<std::string>{KESTRIX_FAKE_LOGIND, bus_.address(), "c42", records_.path().string()});
        KestrixTest::eventually([this] { return fs::exists(records_ / "locks") || !logind_->running(); });
    }

private:
    // The order of the members matters: the bus stands before the fake connects to it, and as
    // members are destroyed in reverse, the fake is stopped while the bus is still there.
    KestrixTest::PrivateSystemBus bus_;
    KestrixTest::TempDir records_;
    std::optional<KestrixTest::Program> logind_;
};

class PidFile : public ::testing::TestWithParam<PidFileCase> {
protected:
    static void SetUpTestSuite()
    {
        // Outside the sandbox nothing is started and both pointers stay null, which the resets in
        // TearDownTestSuite accept.
        if (!KestrixTest::insideSandbox()) {
            return;
        }
        // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of this function.
        static int argc = 1;
        static char name[] = "test_event_monitor_pid_file";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QCoreApplication>(argc, argv);
        logind_ = std::make_unique<SystemBusWithLogind>();
    }
    static void TearDownTestSuite()
    {
        // Reverse order of the set-up: the fake logind and its bus go before the application
        // object.
        logind_.reset();
        application_.reset();
    }

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        Kestrix::GlobalConfig().save();
        ::setenv("XDG_SESSION_ID", "c42", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override
    {
        // The monitor is a singleton in this process: one left by a failed case would be handed to
        // the next case, which has another runtime directory.
        Kestrix::EventMonitor::destroyInstance();
        ::unsetenv("XDG_SESSION_ID");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    fs::path pidFile() const { return runtime_.path() / "kestrix" / "event_monitor" / "c42"; }

private:
    // New for each case, so no PID file carries over, while the application and the fake logind
    // below are shared by the whole suite.
    KestrixTest::TempDir runtime_;
    static inline std::unique_ptr<QCoreApplication> application_;
    static inline std::unique_ptr<SystemBusWithLogind> logind_;
};

TEST_P(PidFile, OnlyALiveProcessMeansAlreadyRunning)
{
    const PidFileCase& testCase = GetParam();
    // Must live to the end of the test: its destructor kills the process whose id stands in the
    // file.
    const Processes processes;
    const std::string content = testCase.content(processes.live(), processes.dead());
    Utils::writeFile(pidFile(), content);

    switch (testCase.outcome) {
    case Outcome::Replaced:
        ASSERT_NO_THROW(Kestrix::EventMonitor::instance());
        // The monitor runs inside the test program, so the id it writes is that of the test
        // itself.
        EXPECT_EQ(Utils::readFile(pidFile()), std::to_string(::getpid()));
        EXPECT_EQ(Kestrix::EventMonitor::instance().pidFilePath(), pidFile());
        Kestrix::EventMonitor::destroyInstance();
        EXPECT_FALSE(fs::exists(pidFile()));
        // Returns and does not break: the file is gone by now, so the comparison after the switch
        // would not hold.
        return;
    case Outcome::AlreadyRunning:
        // Caught by hand because the message is checked too, not only the type. An exception of
        // another type leaves the test and fails it.
        try {
            Kestrix::EventMonitor::instance();
            ADD_FAILURE() << "the start went on";
        } catch (const Kestrix::NotTryAgainException& error) {
            EXPECT_STREQ(error.what(), "Event monitor is already running for this session");
        }
        break;
    case Outcome::NotANumber:
        EXPECT_THROW(Kestrix::EventMonitor::instance(), std::invalid_argument);
        break;
    }
    // A refused start must not touch the file, since it may belong to the monitor that is running.
    EXPECT_EQ(Utils::readFile(pidFile()), content);
}

// Zero and minus one are numbers but name no single process: kill() takes 0 as the caller's group
// and -1 as every process it may signal, so a bare probe would find them alive. With a live id of
// 1234 the blanks case writes " +1234", a line break and "rest", and still has to count as 1234.
INSTANTIATE_TEST_SUITE_P(
    Contents, PidFile,
    ::testing::Values(PidFileCase{"Zero", [](pid_t, pid_t) { return std::string("0"); }, Outcome::Replaced},
                      PidFileCase{"MinusOne", [](pid_t, pid_t) { return std::string("-1"); }, Outcome::Replaced},
                      PidFileCase{"DeadProcess", [](pid_t, pid_t dead) { return std::to_string(dead); },
                                  Outcome::Replaced},
                      PidFileCase{"LiveProcess", [](pid_t live, pid_t) { return std::to_string(live); },
                                  Outcome::AlreadyRunning},
                      PidFileCase{"LiveProcessWithBlanksAndTail",
                                  [](pid_t live, pid_t) { return " +" + std::to_string(live) + "\nrest"; },
                                  Outcome::AlreadyRunning},
                      PidFileCase{"Text", [](pid_t, pid_t) { return std::string("monitor"); }, Outcome::NotANumber},
                      PidFileCase{"Empty", [](pid_t, pid_t) { return std::string(); }, Outcome::NotANumber}),
    [](const ::testing::TestParamInfo<PidFileCase>& testCase) { return testCase.param.name; });

} // namespace
