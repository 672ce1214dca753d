// The real lock screen in the test sandbox: the program and its PAM helper
// at their fixed paths, run as an account made with useradd on a private
// Xvfb with no window manager, a fake logind on a private system bus, a
// stub fly-dmctl first on PATH, the service "fly-qdm" and the real log
// collector. The helper's path holds a wrapper that notes each start.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LockPamSandbox.h"
#include "LogCollector.h"
#include "PrivateSystemBus.h"
#include "Program.h"
#include "SandboxSystem.h"
#include "TempDir.h"
#include "XvfbServer.h"
#include "core/Constants.h"
#include "utils/Command.h"
#include "utils/Environment.h"

namespace LockScreenTest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// logind's id of the locked session; its object path is escaped (".../_31").
constexpr const char* kSessionId = "1";
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";
// The account's password (see LockPamSandbox.h).
constexpr const char* kTestPassword = "Lock-Pass-42";
constexpr const char* kRealHelper = "/opt/belmoco/kestrix/app/kestrix-lockpam.real";

// What the stub fly-dmctl answers to "reserve"; Hangs answers "ok" only
// after a minute.
enum class Reserve { Nothing, Ok, OkAndLineFeed, Hangs };

inline std::string shellQuoted(const std::string& text)
{
    return KestrixTest::shellQuoted(text);
}

// The processes whose parent is the pid.
inline std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

inline std::vector<std::string> linesOf(const fs::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string run(const std::string& program, const std::vector<std::string>& arguments)
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::Discard;
    return Utils::runCommand(program, arguments, options).output;
}

// The topmost mapped child of the root window and the pid of its owner;
// -1 when there is none or it names no owner.
inline pid_t topWindowOwner()
{
    const std::string tree = run("xwininfo", {"-root", "-children"});
    // xwininfo lists the children top first.
    std::smatch match;
    if (!std::regex_search(tree, match, std::regex(R"(children:\s*\n\s*(0x[0-9a-f]+))"))) {
        return -1;
    }
    const std::string window = match[1].str();
    if (run("xwininfo", {"-id", window}).find("Map State: IsViewable") == std::string::npos) {
        return -1;
    }
    const std::string property = run("xprop", {"-id", window, "_NET_WM_PID"});
    std::smatch pid;
    if (!std::regex_search(property, pid, std::regex(R"(= (\d+))"))) {
        return -1;
    }
    return static_cast<pid_t>(std::stol(pid[1].str()));
}

// Public throughout: the cases of a table reach it through a reference.
class LockScreenRig : public ::testing::Test {
public:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        const KestrixTest::LockUser& user = KestrixTest::lockUser();
        ::chmod(records_.path().c_str(), 0777);
        ::chmod(userRuntime_.path().c_str(), 0700);
        ::chown(userRuntime_.path().c_str(), user.uid, user.gid);

        xvfb_.emplace();
        bus_.emplace();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
        logind_.emplace(std::vector<std::string>{KESTRIX_FAKE_LOGIND, bus_->address(), kSessionId,
                                                 records_.path().string()});
        ASSERT_TRUE(KestrixTest::eventually([&] { return fs::exists(records_.path() / "locks"); }))
            << logind_->errors();
        fs::remove_all("/run/kestrix");
        fs::remove(KestrixTest::LogCollector::kLog);
        collector_.emplace(KESTRIX_LOG_BINARY);
        ASSERT_TRUE(collector_->ready()) << collector_->errors();

        KestrixTest::installFile(KESTRIX_LOCK_SCREEN, Kestrix::kLockScreenPath, 0755);
        KestrixTest::installFile(KESTRIX_LOCKPAM_HELPER, kRealHelper, 0755);
        // The lock screen does not read the helper's standard error: the
        // wrapper keeps it for the tests' failure messages.
        KestrixTest::writeText(Kestrix::kLockPamPath, "#!/bin/sh\necho start >> " +
                                                          shellQuoted(helperStartsFile().string()) + "\nexec " +
                                                          kRealHelper + " \"$@\" 2>> " +
                                                          shellQuoted(helperErrorsFile().string()) + "\n");
        ::chmod(Kestrix::kLockPamPath, 0755);
        KestrixTest::suppressPamLeaksInChildren();
        usePasswordStack();
        setReserveAnswer(Reserve::Nothing);

        ::unsetenv("SUDO_USER");
        ::setenv("XDG_SESSION_ID", kSessionId, 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        savedPath_ = Utils::getEnv("PATH");
        ::setenv("PATH", (stubs_.path().string() + ":" + savedPath_).c_str(), 1);
    }

    void TearDown() override
    {
        stop();
        if (!savedPath_.empty()) {
            ::setenv("PATH", savedPath_.c_str(), 1);
        }
    }

    static void usePasswordStack()
    {
        KestrixTest::writeFlyQdmService("auth required " + KestrixTest::systemPamModule("pam_unix.so") +
                                        " nodelay\naccount required " +
                                        KestrixTest::systemPamModule("pam_unix.so") + "\n");
    }

    // The stub counts its calls in "reserve-calls".
    void setReserveAnswer(Reserve answer)
    {
        const char* printed = answer == Reserve::Ok              ? "printf ok\n"
                              : answer == Reserve::OkAndLineFeed ? "echo ok\n"
                              : answer == Reserve::Hangs         ? "sleep 60\nprintf ok\n"
                                                                 : "";
        const fs::path stub = stubs_.path() / "fly-dmctl";
        KestrixTest::writeText(stub, "#!/bin/sh\necho \"$*\" >> " +
                                         shellQuoted((records_.path() / "reserve-calls").string()) + "\n" + printed);
        ::chmod(stub.c_str(), 0755);
        ::chmod(stubs_.path().c_str(), 0755);
    }

    // The supervisor under the account's ids, its standard output in a file;
    // the shell's set-up (a trap, a closed descriptor) runs before it.
    void start(const std::vector<std::string>& environment = {}, const std::string& shellSetUp = {})
    {
        const KestrixTest::LockUser& user = KestrixTest::lockUser();
        std::vector<std::string> argv{"env"};
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back("XDG_RUNTIME_DIR=" + userRuntime_.path().string());
        argv.insert(argv.end(), {"sh", "-c",
                                 shellSetUp + "exec setpriv --reuid=" + std::to_string(user.uid) + " --regid=" +
                                     std::to_string(user.gid) + " --init-groups -- \"$0\" > \"$1\"",
                                 Kestrix::kLockScreenPath, output().string()});
        supervisor_.emplace(argv);
    }

    // The supervisor first, so that it starts no new child, then the
    // children it had.
    void stop()
    {
        if (!supervisor_) {
            return;
        }
        const std::vector<pid_t> children = childrenOf(supervisor_->pid());
        supervisor_.reset();
        for (const pid_t child : children) {
            for (const pid_t grandchild : childrenOf(child)) {
                ::kill(grandchild, SIGKILL);
            }
            ::kill(child, SIGKILL);
        }
    }

    KestrixTest::Program& supervisor() { return *supervisor_; }

    fs::path output() const { return records_.path() / "output"; }
    fs::path helperStartsFile() const { return records_.path() / "helper-starts"; }
    std::size_t helperStarts() const { return linesOf(helperStartsFile()).size(); }
    fs::path helperErrorsFile() const { return records_.path() / "helper-errors"; }
    std::string helperErrors() const
    {
        return fs::exists(helperErrorsFile()) ? KestrixTest::readText(helperErrorsFile()) : std::string();
    }
    std::size_t reserveCalls() const { return linesOf(records_.path() / "reserve-calls").size(); }
    std::vector<std::string> hints() const { return linesOf(records_.path() / "hints"); }
    std::string lastHint() const
    {
        const auto all = hints();
        return all.empty() ? "" : all.back();
    }

    // The lock screen child once there is one (the newest when several);
    // the supervisor's other children (the reserve command) do not count.
    std::optional<pid_t> lockChild()
    {
        std::optional<pid_t> found;
        KestrixTest::eventually([&] {
            for (const pid_t child : childrenOf(supervisor_->pid())) {
                std::error_code error;
                if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == Kestrix::kLockScreenPath) {
                    found = child;
                }
            }
            return found.has_value();
        });
        return found;
    }

    bool childRunning(pid_t child) const { return ::kill(child, 0) == 0 && !childrenOf(supervisor_->pid()).empty(); }

    // The first "Window=" line, waited for.
    std::string windowLine(std::chrono::milliseconds limit = 20s)
    {
        std::string found;
        KestrixTest::eventually(
            [&] {
                for (const std::string& line : linesOf(output())) {
                    if (line.rfind("Window=", 0) == 0) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // Every "Window=" line so far: one per run that showed its windows.
    std::size_t windowLines() const
    {
        std::size_t count = 0;
        for (const std::string& line : linesOf(output())) {
            count += line.rfind("Window=", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // The lock draws its view only while its run holds the keyboard: until
    // then there is nothing to type into, and keys would go nowhere.
    static bool viewShown() { return run(KESTRIX_X_CLIENT, {"shown"}) == "shown\n"; }

    // Typed once the view shows, as a person would; a view that never
    // shows is for the caller's checks to find.
    static void type(const std::string& text)
    {
        KestrixTest::eventually(viewShown, 30s);
        typeNow(text);
    }

    // The same over whatever is in the field.
    static void retype(const std::string& text)
    {
        KestrixTest::eventually(viewShown, 30s);
        run("xdotool", {"key", "ctrl+a", "BackSpace"});
        typeNow(text);
    }

    static void typeNow(const std::string& text)
    {
        run("xdotool", {"type", "--delay", "30", text});
        run("xdotool", {"key", "Return"});
    }

    // The log collector's records of the lock screen.
    static std::vector<std::string> lockScreenRecords()
    {
        std::vector<std::string> found;
        for (const std::string& record : KestrixTest::LogCollector::records()) {
            if (record.rfind("fly-dm-lockscreen[", 0) == 0) {
                found.push_back(record);
            }
        }
        return found;
    }

    static std::size_t recordsHolding(const std::string& text)
    {
        std::size_t count = 0;
        for (const std::string& record : lockScreenRecords()) {
            count += record.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // A PNG of the screen for a person to look at, in the build tree.
    static void screenshot(const std::string& name)
    {
        const fs::path directory = fs::path(KESTRIX_BUILD_DIR) / "tests/lock-screen/screens";
        fs::create_directories(directory);
        run(KESTRIX_SCREEN_SHOT, {(directory / (name + ".png")).string()});
    }

    std::string savedPath_;
    KestrixTest::TempDir records_;
    KestrixTest::TempDir stubs_;
    KestrixTest::TempDir userRuntime_;
    std::optional<KestrixTest::XvfbServer> xvfb_;
    std::optional<KestrixTest::PrivateSystemBus> bus_;
    std::optional<KestrixTest::Program> logind_;
    std::optional<KestrixTest::LogCollector> collector_;
    std::optional<KestrixTest::Program> supervisor_;
};

} // namespace LockScreenTest
