// The removal watch of the real monitor: which token it follows, which slot
// events act, and what the action does.
#include <sys/stat.h>

#include "MonitorSession.h"
#include "token/Application.h"

namespace MonitorTest {
namespace {

// Slot events of other slots and libraries are seen by then.
constexpr auto kSettle = 1500ms;

// Adds nothing but the suite's name; the default constructor of the base starts the fake logind.
// The tests put tokens and login information in place before startMonitor(), because the monitor
// looks for its target when it starts.
class RemovalWatch : public MonitorSession {};

TEST_F(RemovalWatch, PullingTheLogonTokenLocksTheSessionOnce)
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    // The pull has to come after this message: a token already gone at start locks as well, but by
    // another road, which ATokenGoneAtStartLocksAtOnce covers.
    ASSERT_TRUE(waitFor("Found target slot"));
    EXPECT_FALSE(loginInfoLeft());
    struct stat copy {};
    // The login information was consumed at the start, and what the monitor follows is kept in a
    // copy beside the PID file. The mask 07777 takes in the set-id and sticky bits, so the mode
    // must be exactly 0600.
    ASSERT_EQ(::stat(followedCopy().c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, 0600u);
    EXPECT_EQ(copy.st_uid, account().uid);

    library.tokens().remove(0);
    ASSERT_TRUE(waitForLocks(1));
    std::this_thread::sleep_for(kSettle);
    // Locks made by the watchdog are taken off: with two Locks at logind and one logged by the
    // watchdog, the road's own count is 1.
    EXPECT_TRUE(roadLocksAre(1));
    EXPECT_EQ(count(kDisconnected), 1u);
    EXPECT_EQ(count("Found target slot"), 1u);
    // This is the message of the action None, so it must not appear when the action is Lock.
    EXPECT_EQ(count("Token disconnected"), 0u);
}

TEST_F(RemovalWatch, ActionNoneOnlyLogsAtEveryPull)
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::None);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    library.tokens().remove(0);
    ASSERT_TRUE(waitFor("Token disconnected"));
    library.tokens().insert(0, "logon");
    // No message tells that an insertion was seen, so the test waits a while; a removal right
    // after it could hide the insertion from the monitor.
    std::this_thread::sleep_for(500ms);
    library.tokens().remove(0);
    ASSERT_TRUE(waitFor("Token disconnected", 2));
    std::this_thread::sleep_for(kSettle);
    // Each pull leaves two records, one for the event and one for the action, so two pulls give 2
    // of both. The counts compare whole messages, so neither text is counted as the other.
    EXPECT_EQ(count(kDisconnected), 2u);
    EXPECT_EQ(count("Token disconnected"), 2u);
    EXPECT_TRUE(roadLocksAre(0));
}

// With the action None the target stays set (a lock would clear it).
TEST_F(RemovalWatch, FollowsTheSlotWhateverTokenIsInIt)
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::None);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    library.tokens().remove(0);
    ASSERT_TRUE(waitFor("Token disconnected"));
    // Serial 0000000C, not the 0000000B of the login information: the second pull must still act,
    // as the slot is what is followed.
    library.tokens().insert(0, "other");
    std::this_thread::sleep_for(500ms);
    library.tokens().remove(0);
    ASSERT_TRUE(waitFor("Token disconnected", 2));
    // Logged after the action.
    EXPECT_TRUE(waitFor(kDisconnected, 2));
}

TEST_F(RemovalWatch, OtherSlotsAndLibrariesChangeNothing)
{
    Library& maker = addMakerLibrary();
    Library& other = addLibrary("libjacarta.so", TestToken::Presets::aladdinLibrary());
    other.tokens().addToken("foreign", TestToken::Presets::vondrelQuill3("0000000D"));
    // Slot 0 here has the same number as the watched slot of the maker's library, so a match on
    // the slot number alone would show up as a false pull.
    other.tokens().insert(0, "foreign");
    maker.tokens().insert(1, "other");
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    maker.tokens().remove(1);
    other.tokens().remove(0);
    // Keeps the removals and the insertions below apart, so that both kinds of event are really
    // seen. The logon token stays in its slot throughout.
    std::this_thread::sleep_for(kSettle);
    maker.tokens().insert(1, "other");
    other.tokens().insert(0, "foreign");
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(count(kDisconnected), 0u);
    EXPECT_TRUE(roadLocksAre(0));
}

TEST_F(RemovalWatch, ATokenGoneAtStartLocksAtOnce)
{
    Library& library = addMakerLibrary();
    library.tokens().remove(0);
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(waitForLocks(1));
    // The two texts are compared whole, so this record does not count as "Found target slot" in
    // the next check.
    EXPECT_EQ(count("Not found target slot"), 1u);
    EXPECT_EQ(count("Found target slot"), 0u);
    // Nothing is watched: the token's return and removal do nothing more.
    library.tokens().insert(0, "logon");
    std::this_thread::sleep_for(500ms);
    library.tokens().remove(0);
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(roadLocksAre(1));
    EXPECT_EQ(count(kDisconnected), 0u);
}

TEST_F(RemovalWatch, WithoutLoginInformationNothingIsWatched)
{
    Library& library = addMakerLibrary();
    startMonitor();
    // With nothing to follow the worker logs no message to wait for, so its id in the PID file is
    // the sign that it has started.
    ASSERT_TRUE(workerPid());
    std::this_thread::sleep_for(500ms);
    library.tokens().remove(0);
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(messages().empty()) << ::testing::PrintToString(messages());
    EXPECT_TRUE(roadLocksAre(0));
    EXPECT_FALSE(fs::exists(followedCopy()));
}

TEST_F(RemovalWatch, OneTokenInTwoLibrariesIsFollowedInTheFirst)
{
    Library& maker = addMakerLibrary();
    Library& other = addLibrary("libjacarta.so", TestToken::Presets::aladdinLibrary());
    // The same serial as the maker's logon token, so both libraries offer a token that fits the
    // login information.
    other.tokens().addToken("logon", TestToken::Presets::vondrelQuill3("0000000B"));
    other.tokens().insert(0, "logon");
    // The list order of the libraries, as every process of the suite finds it.
    fs::path first;
    {
        const Kestrix::Application::Libraries& libraries = Kestrix::Application::instance().pkcs11Libraries();
        ASSERT_EQ(libraries.size(), 2u);
        first = libraries.front()->getPath();
    }
    // Ends the use of the libraries in this process before the monitor starts. The reference to
    // the list is out of scope by now, and the path was copied into first.
    Kestrix::Application::destroy();
    // The test does not assume an order: if the list begins with libjacarta.so, the winner is
    // other and the maker's library is the loser.
    Library& winner = first == maker.path() ? maker : other;
    Library& loser = first == maker.path() ? other : maker;

    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    // The loser is pulled first, while the winner's token is still in place; the other way round,
    // the lock would end the watch and this pull would prove nothing.
    loser.tokens().remove(0);
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(roadLocksAre(0));
    winner.tokens().remove(0);
    // Logged after the action.
    EXPECT_TRUE(waitFor(kDisconnected));
    EXPECT_TRUE(roadLocksAre(1));
}

} // namespace
} // namespace MonitorTest
