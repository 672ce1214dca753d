// The fixture of the event monitor's tests: the real kestrix_event-monitor
// in the sandbox, run as a user made there, on a session of its own; the
// test token module installed in the suite's library directory (one copy
// per library); a private system bus with the fake logind and display
// manager, reached by Debian's loginctl; a private session bus with the
// fake screen-saver service when a test asks for it; and the real log
// collector.
#pragma once

#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "LogCollector.h"
#include "PrivateSessionBus.h"
#include "PrivateSystemBus.h"
#include "Program.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "logininfo/LoginInfoStore.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

namespace MonitorTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kestrix::DisconnectAction;

constexpr const char* kUser = "kxmon";
// logind escapes it in the session's object path: a leading digit is "_3x".
constexpr const char* kSession = "7";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_37";
constexpr const char* kDisplayManagerSessionPath = "/org/freedesktop/DisplayManager/Session0";
// The maker's identifier of the token with serial 0000000B.
constexpr const char* kTokenId = "0000000011";
constexpr const char* kDisconnected = "Target smart-card was disconnected";
// The watchdog's lock for a watch it could not keep in time: a worker slow
// to start and a watcher of the watchdog slow to load, on a loaded machine.
constexpr const char* kCannotWatch = "Can't watch the logon token while no worker does: the session is locked";

inline long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Account {
    uid_t uid;
    gid_t gid;
};

inline Account ensureUser()
{
    if (::getpwnam(kUser) == nullptr) {
        KestrixTest::setUpShell(std::string("useradd -M -U ") + kUser);
    }
    const passwd* entry = ::getpwnam(kUser);
    return {entry->pw_uid, entry->pw_gid};
}

// One copy of the test token module in the library directory, with its
// state in a directory of its own.
class Library {
public:
    Library(const std::string& fileName, const TestToken::LibraryConfig& config)
    {
        ::chmod(state_.path().c_str(), 0755);
        directory_.emplace(TestToken::ModuleDirectory::create(state_.path(), config));
        fs::create_directories(Kestrix::kPkcs11LibraryDir);
        path_ = fs::path(Kestrix::kPkcs11LibraryDir) / fileName;
        TestToken::installModule(path_, directory_->root());
    }

    TestToken::ModuleDirectory& tokens() { return *directory_; }
    const fs::path& path() const { return path_; }

private:
    KestrixTest::TempDir state_;
    std::optional<TestToken::ModuleDirectory> directory_;
    fs::path path_;
};

// The maker's library with two slots, and the other vendor's.
inline TestToken::LibraryConfig twoSlots(TestToken::LibraryConfig config)
{
    config.slots.push_back({1, "Test reader 1"});
    return config;
}

// The session around a monitor: the user's runtime directory, a private
// system bus with the fake logind, and the monitors started as that user.
// Needs the sandbox; the log collector is the caller's.
class MonitorRig {
public:
    // Returns false, with the reason, when a part could not be started.
    ::testing::AssertionResult startRig(const std::string& userName, bool withLogind = true)
    {
        const passwd* entry = ::getpwnam(userName.c_str());
        if (entry == nullptr) {
            return ::testing::AssertionFailure() << "no user " << userName;
        }
        userName_ = userName;
        account_ = {entry->pw_uid, entry->pw_gid};
        // loginctl talks to logind only on a host booted with systemd.
        fs::create_directories("/run/systemd/system");
        runtimeDir_ = "/run/user/" + std::to_string(account_.uid);
        fs::remove_all(runtimeDir_);
        fs::create_directories(runtimeDir_);
        ::chown(runtimeDir_.c_str(), account_.uid, account_.gid);
        ::chmod(runtimeDir_.c_str(), 0700);
        if (!fs::exists(Kestrix::kGlobalConfigPath)) {
            Kestrix::GlobalConfig().save();
        }
        bus_.emplace();
        return withLogind ? startLogind() : ::testing::AssertionSuccess();
    }

    // A worker left running would outlive its watchdog: asked to stop
    // first (again, while one that had no handler yet is restarted), killed
    // when it does not.
    void stopRig()
    {
        KestrixTest::eventually(
            [this] {
                if (const std::optional<pid_t> worker = workerPid(0ms)) {
                    ::kill(*worker, SIGTERM);
                }
                return std::none_of(monitors_.begin(), monitors_.end(),
                                    [](const auto& monitor) { return monitor->wait(200ms) == -1 && monitor->running(); });
            },
            10s);
        monitors_.clear();
        if (const std::optional<pid_t> worker = workerPid(0ms)) {
            ::kill(*worker, SIGKILL);
        }
        // A worker whose watchdog was killed first is nobody's child: it
        // would watch on into the next test and keep the runner's output
        // open.
        for (const pid_t left : monitorProcesses()) {
            ::kill(left, SIGKILL);
        }
        logind_.reset();
    }

    // Every process of the monitor's program started by this rig, known by
    // the rig's own bus in its environment.
    std::vector<pid_t> monitorProcesses() const
    {
        std::vector<pid_t> found;
        if (!bus_) {
            return found;
        }
        const std::string mark = "DBUS_SYSTEM_BUS_ADDRESS=" + bus_->address();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) != KESTRIX_EVENT_MONITOR) {
                continue;
            }
            std::ifstream environment(entry.path() / "environ", std::ios::binary);
            for (std::string variable; std::getline(environment, variable, '\0');) {
                if (variable == mark) {
                    found.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
                    break;
                }
            }
        }
        return found;
    }

    void leaveLoginInfo(DisconnectAction action, const std::string& tokenId = kTokenId) const
    {
        Kestrix::writeLoginInfo({tokenId, action}, account_.uid);
    }

    bool loginInfoLeft() const { return Kestrix::loginInfoExists(account_.uid); }

    // The monitor as the session's autostart runs it; the environment can
    // be changed or cut down ("NAME=" removes NAME).
    KestrixTest::Program& startMonitor(const std::map<std::string, std::string>& changes = {})
    {
        std::map<std::string, std::string> environment{{"XDG_SESSION_ID", kSession},
                                                       {"XDG_RUNTIME_DIR", runtimeDir_},
                                                       {"DBUS_SYSTEM_BUS_ADDRESS", bus_->address()},
                                                       {"HOME", "/"}};
        if (sessionBus_) {
            environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBus_->address();
        }
        for (const auto& [name, value] : changes) {
            environment[name] = value;
        }
        // Without the preloads of a test that runs under pam_wrapper.
        std::vector<std::string> argv{"env", "-u", "LD_PRELOAD"};
        for (const auto& [name, value] : environment) {
            if (value.empty()) {
                argv.insert(argv.end(), {"-u", name});
            }
        }
        for (const auto& [name, value] : environment) {
            if (!value.empty()) {
                argv.push_back(name + "=" + value);
            }
        }
        argv.insert(argv.end(), {"setpriv", "--reuid=" + std::to_string(account_.uid),
                                 "--regid=" + std::to_string(account_.gid), "--clear-groups", KESTRIX_EVENT_MONITOR});
        return *monitors_.emplace_back(std::make_unique<KestrixTest::Program>(argv));
    }

    fs::path pidFile() const { return fs::path(runtimeDir_) / "kestrix" / "event_monitor" / kSession; }
    fs::path followedCopy() const { return fs::path(pidFile()).concat(".login_info"); }

    // The worker's id from the PID file, once there is one.
    std::optional<pid_t> workerPid(std::chrono::milliseconds limit = 10s) const
    {
        std::optional<pid_t> pid;
        KestrixTest::eventually(
            [&] {
                std::ifstream in(pidFile());
                pid_t value = 0;
                if (in >> value && value > 0) {
                    pid = value;
                }
                return pid.has_value();
            },
            limit);
        return pid;
    }

    // The worker's messages in the collector's file, without the prefix
    // that names the user and the session (a line without it is not one).
    std::vector<std::string> messages() const
    {
        const std::string prefix = "[User: '" + userName_ + "', Session: '" + kSession + "'] ";
        static const std::regex line(R"(^event-monitor\[\d+\]: (?:INFO|ERROR): (.*)$)");
        std::vector<std::string> result;
        for (const std::string& record : KestrixTest::LogCollector::records()) {
            std::smatch match;
            if (std::regex_match(record, match, line) && match[1].str().rfind(prefix, 0) == 0) {
                result.push_back(match[1].str().substr(prefix.size()));
            }
        }
        return result;
    }

    std::size_t count(const std::string& message) const
    {
        const std::vector<std::string> all = messages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), message));
    }

    // Every record of the collector's file that ends with the text, the
    // watchdog's and the lines without a session included.
    static std::size_t recordsEndingWith(const std::string& text)
    {
        std::size_t found = 0;
        for (const std::string& record : KestrixTest::LogCollector::records()) {
            found += record.size() >= text.size() && record.compare(record.size() - text.size(), text.size(), text) == 0;
        }
        return found;
    }

    bool waitFor(const std::string& message, std::size_t times = 1, std::chrono::milliseconds limit = 10s) const
    {
        return KestrixTest::eventually([&] { return count(message) >= times; }, limit);
    }

    // The time of each Lock the fake logind got, on the monotonic clock.
    std::vector<long long> locks() const { return timesIn(lockRecord()); }

    bool waitForLocks(std::size_t count, std::chrono::milliseconds limit = 10s) const
    {
        return KestrixTest::eventually([&] { return locks().size() >= count; }, limit);
    }

    // The watchdog's records of the locks it made, oldest first. It makes
    // one at a time and logs each after it, so that while no worker locks,
    // the nth of them is logind's nth Lock.
    std::vector<std::string> watchdogLocks() const
    {
        const std::string mark = "[Uid: '" + std::to_string(account_.uid) + "'] ";
        const std::string locked = ": the session is locked";
        std::vector<std::string> made;
        for (const std::string& record : KestrixTest::LogCollector::records()) {
            const std::size_t at = record.find(mark);
            if (at != std::string::npos && record.ends_with(locked)) {
                made.push_back(record.substr(at + mark.size()));
            }
        }
        return made;
    }

    // True once logind has had a worker's road's own Locks, so many and no
    // more, besides the watchdog's: on a loaded machine a worker slow to
    // start or to follow a pull brings the watchdog's watch, which locks
    // for a watch it cannot keep in time or for the pull itself, and logs
    // each lock after it.
    bool roadLocksAre(std::size_t count, std::chrono::milliseconds limit = 5s) const
    {
        return KestrixTest::eventually([&] { return locks().size() == count + watchdogLocks().size(); }, limit);
    }

    ::testing::AssertionResult startLogind()
    {
        logind_.emplace(std::vector<std::string>{"env", "-u", "LD_PRELOAD", KESTRIX_FAKE_LOGIND, bus_->address(),
                                                 kSession, records_.path().string()});
        if (!KestrixTest::eventually([this] { return fs::exists(lockRecord()) || !logind_->running(); }) ||
            !logind_->running()) {
            return ::testing::AssertionFailure() << "fake logind: " << logind_->errors();
        }
        return ::testing::AssertionSuccess();
    }

    void stopLogind() { logind_.reset(); }
    bool logindRunning() { return logind_ && logind_->running(); }

    // A method of the fake logind's session, as another program of the
    // session would call it; false when the call failed.
    bool callSession(const std::string& method, const std::vector<std::string>& arguments = {},
                     const std::string& interface = "org.freedesktop.login1.Session") const
    {
        std::vector<std::string> argv{"dbus-send", "--bus=" + bus_->address(), "--print-reply",
                                      "--dest=org.freedesktop.login1", kSessionPath, interface + "." + method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return KestrixTest::run(argv).status == 0;
    }
    bool setLockedHint(bool locked) const { return callSession("SetLockedHint", {locked ? "boolean:true" : "boolean:false"}); }
    bool setIdleHint(bool idle) const { return callSession("SetIdleHint", {idle ? "boolean:true" : "boolean:false"}); }
    // logind's own Lock and Unlock: the fake emits the session's signal.
    bool lockSession() const { return callSession("Lock"); }
    bool unlockSession() const { return callSession("Unlock"); }
    bool setSessionState(const std::string& state) const
    {
        return callSession("SetState", {"string:" + state}, "org.kestrix.test.FakeLogind");
    }

    // A signal of the session's interface on the session's path, sent by a
    // client that is not logind: broadcast, and to every other client.
    void forgeSessionSignal(const std::string& name) const
    {
        const std::string member = std::string("org.freedesktop.login1.Session.") + name;
        KestrixTest::run({"dbus-send", "--bus=" + bus_->address(), "--type=signal", kSessionPath, member});
        const KestrixTest::ShellResult names =
            KestrixTest::run({"dbus-send", "--bus=" + bus_->address(), "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
        static const std::regex unique("string \"(:[0-9.]+)\"");
        for (std::sregex_iterator it(names.output.begin(), names.output.end(), unique), end; it != end; ++it) {
            KestrixTest::run({"dbus-send", "--bus=" + bus_->address(), "--type=signal", "--dest=" + (*it)[1].str(),
                              kSessionPath, member});
        }
    }

    // logind's next Lock calls are answered with an error.
    void failLocks(int calls) const { std::ofstream(records_ / "lock-failures") << calls; }
    // logind's Lock is never answered from now on.
    void stallLocks() const { std::ofstream(records_ / "lock-stall").flush(); }
    std::vector<long long> stalledLocks() const { return timesIn(records_ / "stalled-locks"); }
    std::vector<long long> refusedLocks() const { return timesIn(records_ / "refused-locks"); }
    // No locker answers logind's Lock: the LockedHint stays as it is.
    void withoutLocker() const { std::ofstream(records_ / "no-locker").flush(); }

    // The display manager's Lock is answered with an error from now on.
    void refuseDisplayManagerLock() const { std::ofstream(records_ / "dm-refuse").flush(); }
    std::vector<long long> displayManagerLocks() const { return timesIn(records_ / "dm-locks"); }

    // The screen-saver service on a session bus of the test's own, which
    // monitors started from now on are given; its GetActive answers what
    // the file says ("true", "false", else an error).
    ::testing::AssertionResult startScreenSaverService(const std::string& answer)
    {
        sessionBus_.emplace();
        setScreenSaverAnswer(answer);
        screenSaverService_.emplace(std::vector<std::string>{"env", "-u", "LD_PRELOAD", KESTRIX_FAKE_SCREENSAVER,
                                                             sessionBus_->address(), screenSaverAnswer().string()});
        const fs::path calls = fs::path(screenSaverAnswer()).concat(".calls");
        if (!KestrixTest::eventually([&] { return fs::exists(calls) || !screenSaverService_->running(); }) ||
            !screenSaverService_->running()) {
            return ::testing::AssertionFailure() << "fake screen saver: " << screenSaverService_->errors();
        }
        return ::testing::AssertionSuccess();
    }
    // The session bus stays, without the service.
    void stopScreenSaverService() { screenSaverService_.reset(); }
    void setScreenSaverAnswer(const std::string& answer) const { std::ofstream(screenSaverAnswer()) << answer; }
    std::size_t screenSaverQueries() const
    {
        std::ifstream in(fs::path(screenSaverAnswer()).concat(".calls"));
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) {
            ++lines;
        }
        return lines;
    }

    const Account& account() const { return account_; }
    const std::string& runtimeDir() const { return runtimeDir_; }

private:
    fs::path lockRecord() const { return records_ / "locks"; }
    fs::path screenSaverAnswer() const { return records_ / "screensaver-answer"; }

    static std::vector<long long> timesIn(const fs::path& file)
    {
        std::vector<long long> times;
        std::ifstream in(file);
        for (long long time = 0; in >> time;) {
            times.push_back(time);
        }
        return times;
    }

    std::string userName_;
    Account account_{};
    std::string runtimeDir_;
    KestrixTest::TempDir records_;
    std::optional<KestrixTest::PrivateSystemBus> bus_;
    std::optional<KestrixTest::Program> logind_;
    std::optional<KestrixTest::PrivateSessionBus> sessionBus_;
    std::optional<KestrixTest::Program> screenSaverService_;
    std::vector<std::unique_ptr<KestrixTest::Program>> monitors_;
};

// A fresh host with the collector, the test's libraries and the rig.
class MonitorSession : public ::testing::Test, public MonitorRig {
protected:
    // Without logind for a test that starts none.
    explicit MonitorSession(bool withLogind = true) : withLogind_(withLogind) {}

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        ensureUser();
        for (const char* path : {"/run/kestrix", "/run/user/kestrix", Kestrix::kPkcs11LibraryDir}) {
            fs::remove_all(path);
        }
        fs::remove(KestrixTest::LogCollector::kLog);
        collector_.emplace(KESTRIX_LOG_BINARY);
        ASSERT_TRUE(collector_->ready()) << collector_->errors();
        ASSERT_TRUE(startRig(kUser, withLogind_));
    }

    void TearDown() override { stopRig(); }

    Library& addLibrary(const std::string& fileName, const TestToken::LibraryConfig& config)
    {
        return *libraries_.emplace_back(std::make_unique<Library>(fileName, config));
    }

    // The maker's library with the logon token in slot 0 and a free slot 1.
    Library& addMakerLibrary(const std::string& fileName = "libvondrel.so")
    {
        Library& library = addLibrary(fileName, twoSlots(TestToken::Presets::belmoLibrary()));
        library.tokens().addToken("logon", TestToken::Presets::vondrelQuill3("0000000B"));
        library.tokens().addToken("other", TestToken::Presets::vondrelQuill3("0000000C"));
        library.tokens().insert(0, "logon");
        return library;
    }

private:
    bool withLogind_;
    std::optional<KestrixTest::LogCollector> collector_;
    std::vector<std::unique_ptr<Library>> libraries_;
};

} // namespace MonitorTest
