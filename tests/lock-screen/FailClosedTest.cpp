// Every way an unlock can go wrong, and every other client's attempt to
// get at the display, leaves the screen locked: the supervisor and its
// child running, the lock window mapped and on top, logind's hint true;
// and the account's right password afterwards still unlocks.
#include <signal.h>

#include <functional>
#include <string>

#include <gmock/gmock.h>

#include "LockScreenRig.h"

namespace LockScreenTest {

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A second local account, whose name PAM_USER may be turned into.
constexpr const char* kOtherUser = "kxother";

std::string testModule(const std::string& arguments)
{
    return std::string(KESTRIX_LOCKPAM_TEST_MODULE) + " " + arguments;
}

// The helpers that this test's lock run has running now. Only its own:
// the locks of other tests run theirs on the same machine meanwhile, and
// killing one of those fails that test's unlock.
std::vector<pid_t> runningHelpersOf(pid_t run)
{
    std::vector<pid_t> found;
    for (const pid_t child : childrenOf(run)) {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == kRealHelper) {
            found.push_back(child);
        }
    }
    return found;
}

// The count of an x-client "done=COUNT" report, -1 for another answer. A
// run that is still starting may have a window more mapped than its main one.
int windowsDone(const std::string& report)
{
    std::smatch count;
    return std::regex_match(report, count, std::regex("done=(\\d+)\n")) ? std::stoi(count[1].str()) : -1;
}

class FailClosed;

struct FailCase {
    const char* name;
    // Before the lock screen starts.
    std::function<void(FailClosed&)> before;
    // While it is locked.
    std::function<void(FailClosed&)> attempt;
    // The lines of the lock screen's log that must be there once.
    std::vector<std::string> logged;
};

void PrintTo(const FailCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailClosed : public LockScreenRig, public ::testing::WithParamInterface<FailCase> {
public:
    static void useStack(const std::string& auth)
    {
        KestrixTest::writeFlyQdmService(auth + "account required " + KestrixTest::systemPamModule("pam_unix.so") +
                                        "\n");
    }

    // An X client that holds a grab while the lock screen starts, for the
    // seconds given, its report in "grabber".
    void holdGrab(const std::string& command, int seconds)
    {
        grabber_.emplace(std::vector<std::string>{"sh", "-c", "exec \"$0\" \"$1\" \"$2\" > \"$3\"",
                                                  KESTRIX_X_CLIENT, command, std::to_string(seconds),
                                                  grabberReport().string()});
        ASSERT_TRUE(KestrixTest::eventually([&] { return linesOf(grabberReport()).size() == 1; }))
            << grabber_->errors();
    }
    fs::path grabberReport() const { return records_.path() / "grabber"; }

    // The lock's failure counts from its own first try, however late its
    // start: the grab is let go once the failure is logged, after whatever
    // is done meanwhile.
    void letGoOnceLogged(const std::string& line, const std::function<void()>& meanwhile)
    {
        EXPECT_TRUE(KestrixTest::eventually([&] { return recordsHolding(line) > 0; }, 30s)) << line;
        meanwhile();
        grabber_->signal(SIGTERM);
        EXPECT_EQ(grabber_->wait(15s), 0) << grabber_->errors();
    }

    // The tests' session manager, which tells every client that registers to die.
    void startSessionManager()
    {
        const fs::path record = records_.path() / "session-manager";
        sessionManager_.emplace(std::vector<std::string>{KESTRIX_SESSION_MANAGER, record.string()});
        ASSERT_TRUE(KestrixTest::eventually([&] { return !linesOf(record).empty(); })) << sessionManager_->errors();
        environment_.push_back("SESSION_MANAGER=" + linesOf(record).front());
    }
    std::vector<std::string> sessionManagerRecord() const { return linesOf(records_.path() / "session-manager"); }

    std::optional<KestrixTest::Program> grabber_;
    std::optional<KestrixTest::Program> sessionManager_;
    std::vector<std::string> environment_;
    std::string shellSetUp_;
    pid_t child_ = -1;
};

const std::string kUnix = KestrixTest::systemPamModule("pam_unix.so");

const FailCase kCases[] = {
    {"WrongPassword", nullptr,
     [](FailClosed& rig) {
         LockScreenRig::type("Not-The-Pass");
         EXPECT_TRUE(KestrixTest::eventually([&] { return rig.helperStarts() == 1; }));
         std::this_thread::sleep_for(3s);
         LockScreenRig::screenshot("wrong-password");
     },
     {}},
    {"HelperKilledMidConversation",
     [](FailClosed&) {
         FailClosed::useStack("auth requisite " + kUnix + " nodelay\nauth required " +
                              KestrixTest::systemPamModule("pam_exec.so") + " /bin/sleep 30\n");
     },
     [](FailClosed& rig) {
         LockScreenRig::type(kTestPassword);
         std::vector<pid_t> helpers;
         ASSERT_TRUE(KestrixTest::eventually([&] { return !(helpers = runningHelpersOf(rig.child_)).empty(); }, 10s));
         std::this_thread::sleep_for(500ms);
         for (const pid_t helper : helpers) {
             ::kill(helper, SIGKILL);
         }
         std::this_thread::sleep_for(3s);
     },
     {}},
    {"PamUserOfAnotherAccount",
     [](FailClosed&) {
         KestrixTest::setUpShell(KestrixTest::hostProgramPrefix() +
                                 "sh -c 'id kxother >/dev/null 2>&1 || useradd -M kxother'");
         FailClosed::useStack("auth required " + kUnix + " nodelay\nauth required " +
                              testModule(std::string("user=") + kOtherUser) + "\n");
     },
     [](FailClosed& rig) {
         LockScreenRig::type(kTestPassword);
         EXPECT_TRUE(KestrixTest::eventually([&] { return rig.helperStarts() == 1; }));
         std::this_thread::sleep_for(3s);
     },
     {}},
    // Held past the first few seconds of tries: the failure is logged once,
    // and the lock takes the grab when the other client lets go.
    {"KeyboardHeldByAnotherClient", [](FailClosed& rig) { rig.holdGrab("keyboard", 60); },
     [](FailClosed& rig) {
         rig.letGoOnceLogged("ERROR: Can't grab keyboard", [] {
             LockScreenRig::screenshot("keyboard-held");
             // The keys go to the grabbing client, not to the lock.
             LockScreenRig::typeNow(kTestPassword);
         });
         std::this_thread::sleep_for(1s);
         EXPECT_EQ(rig.helperStarts(), 0u);
     },
     {"ERROR: Can't grab keyboard"}},
    {"PointerHeldByAnotherClient", [](FailClosed& rig) { rig.holdGrab("pointer", 60); },
     [](FailClosed& rig) { rig.letGoOnceLogged("ERROR: Can't grab mouse", [] {}); }, {"ERROR: Can't grab mouse"}},
    // Held for the lock's first three seconds: once it is let go the lock
    // holds the keyboard, so that no other client can take it back.
    {"KeyboardHeldForTheFirstSeconds", [](FailClosed& rig) { rig.holdGrab("hand-over", 3); },
     [](FailClosed& rig) {
         ASSERT_TRUE(rig.grabber_->wait(15s) == 0) << rig.grabber_->errors();
         EXPECT_EQ(linesOf(rig.grabberReport()).back(), "probe=already-grabbed");
     },
     {}},
    // The failure page waits for a key in a pop-up of its own; closing it
    // must leave the lock's grabs with the lock.
    {"GrabsHeldAfterAFailurePage",
     [](FailClosed&) {
         FailClosed::useStack("auth required " + testModule("[fail=Strong password regeneration failed]") + "\n");
     },
     [](FailClosed& rig) {
         LockScreenRig::type(kTestPassword);
         EXPECT_TRUE(KestrixTest::eventually([&] { return rig.helperStarts() == 1; }));
         std::this_thread::sleep_for(3s);
         LockScreenRig::screenshot("failure-page");
         run("xdotool", {"key", "space"});
         std::this_thread::sleep_for(1500ms);
         EXPECT_EQ(run(KESTRIX_X_CLIENT, {"probe"}), "keyboard=already-grabbed pointer=already-grabbed\n");
     },
     {}},
    {"CloseRequestToEveryWindow", nullptr,
     [](FailClosed&) {
         EXPECT_THAT(run(KESTRIX_X_CLIENT, {"close"}), HasSubstr("sent="));
         std::this_thread::sleep_for(2s);
         LockScreenRig::screenshot("close-requested");
     },
     {}},
    {"SessionManagerSaysDie", [](FailClosed& rig) { rig.startSessionManager(); },
     [](FailClosed& rig) {
         std::this_thread::sleep_for(2s);
         // The lock takes no part in session management at all.
         EXPECT_THAT(rig.sessionManagerRecord(), Not(Contains("registered")));
     },
     {}},
    {"LockWindowsUnmapped", nullptr,
     [](FailClosed& rig) {
         EXPECT_GE(windowsDone(run(KESTRIX_X_CLIENT, {"unmap", std::to_string(rig.child_)})), 1);
         std::this_thread::sleep_for(1s);
         LockScreenRig::screenshot("unmapped");
     },
     {}},
    {"LockWindowsDestroyed", nullptr,
     [](FailClosed& rig) {
         EXPECT_GE(windowsDone(run(KESTRIX_X_CLIENT, {"destroy", std::to_string(rig.child_)})), 1);
         std::this_thread::sleep_for(2s);
         LockScreenRig::screenshot("destroyed");
     },
     {}},
    // The helper's exit status must still reach the lock screen.
    {"StartedWithSigchldIgnoredAndNoStandardInput",
     [](FailClosed& rig) { rig.shellSetUp_ = "trap '' CHLD; exec 0<&-; "; },
     [](FailClosed& rig) {
         LockScreenRig::type("Not-The-Pass");
         EXPECT_TRUE(KestrixTest::eventually([&] { return rig.helperStarts() == 1; }));
         std::this_thread::sleep_for(3s);
     },
     {}},
    {"AnotherClientRaisesAWindow", nullptr,
     [](FailClosed& rig) {
         const std::string report = run(KESTRIX_X_CLIENT, {"raise"});
         std::smatch ids;
         ASSERT_TRUE(std::regex_search(report, ids, std::regex(R"(mine=(\d+) top=(\d+))"))) << report;
         EXPECT_NE(ids[1].str(), ids[2].str());
         // A window of another client gets no key while the screen is locked.
         const fs::path events = rig.records_.path() / "xev";
         KestrixTest::Program xev({"sh", "-c", "exec timeout 4 xev > \"$0\"", events.string()});
         std::this_thread::sleep_for(1500ms);
         run("xdotool", {"key", "a"});
         xev.wait(10s);
         const std::string seen = KestrixTest::readText(events);
         EXPECT_THAT(seen, HasSubstr("MapNotify"));
         EXPECT_THAT(seen, Not(HasSubstr("KeyPress event")));
     },
     {}},
};

TEST_P(FailClosed, TheScreenStaysLocked)
{
    const FailCase& c = GetParam();
    if (c.before) {
        c.before(*this);
    }
    start(environment_, shellSetUp_);
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    const std::optional<pid_t> child = lockChild();
    ASSERT_TRUE(child);
    child_ = *child;
    std::this_thread::sleep_for(1s);
    c.attempt(*this);

    EXPECT_TRUE(supervisor().running()) << supervisor().errors();
    EXPECT_EQ(lockChild(), child);
    EXPECT_TRUE(KestrixTest::eventually([&] { return topWindowOwner() == *child; }, 20s));
    EXPECT_EQ(lastHint(), std::string("true ") + kSessionPath);
    EXPECT_EQ(windowLines(), 1u);
    for (const std::string& line : c.logged) {
        EXPECT_EQ(recordsHolding(line), 1u) << line;
    }

    usePasswordStack();
    std::this_thread::sleep_for(1500ms);
    // Whatever a row left in the field goes first.
    retype(kTestPassword);
    EXPECT_EQ(supervisor().wait(30s), 0) << supervisor().errors() << helperErrors();
    EXPECT_EQ(lastHint(), std::string("false ") + kSessionPath);
}

INSTANTIATE_TEST_SUITE_P(LockScreen, FailClosed, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace

} // namespace LockScreenTest
