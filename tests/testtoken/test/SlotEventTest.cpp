// Tokens come and go while the module is loaded: a thread blocked in
// C_WaitForSlotEvent wakes for each, the slot information follows, and the
// old token's sessions are gone.
#include <chrono>
#include <future>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "ModuleFixture.h"

namespace TestToken {
namespace {

using namespace std::chrono_literals;
using Presets::kDefaultUserPin;

// Both tokens are known to the module directory, but neither is inserted, so each test starts with
// two empty slots and makes its own changes.
class SlotEventTest : public ModuleFixture {
protected:
    void SetUp() override
    {
        LibraryConfig library = Presets::belmoLibrary();
        // Two slots let the tests check which one an event names, not merely that one came.
        library.slots = {{0, "Reader 0"}, {1, "Reader 1"}};
        directory().setLibrary(library);
        directory().addToken("first", Presets::vondrelQuill3());
        directory().addToken("second", Presets::jacartaLaser());
        initialize();
    }

    // A thread blocked in C_WaitForSlotEvent; the future holds its result.
    struct Waiter {
        CK_SLOT_ID slot = CK_UNAVAILABLE_INFORMATION;
        std::future<CK_RV> result;
    };

    // The waiter lives on the heap because the thread writes through its address, which must stay
    // the same when the owner is moved or returned. The slot may be read only once the future is
    // ready.
    std::unique_ptr<Waiter> startWaiter()
    {
        auto waiter = std::make_unique<Waiter>();
        waiter->result = std::async(std::launch::async, [this, w = waiter.get()] {
            return p11()->C_WaitForSlotEvent(0, &w->slot, nullptr);
        });
        return waiter;
    }

    bool tokenPresent(CK_SLOT_ID slot)
    {
        CK_SLOT_INFO info{};
        EXPECT_EQ(p11()->C_GetSlotInfo(slot, &info), CKR_OK);
        return (info.flags & CKF_TOKEN_PRESENT) != 0;
    }

    // Returns at once, with CKR_NO_EVENT when nothing is pending.
    CK_RV pollEvent(CK_SLOT_ID& slot) { return p11()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr); }
};

TEST_F(SlotEventTest, BlockedWaiterWakesForInsertionAndRemoval)
{
    auto waiter = startWaiter();
    // The timeout shows that the call is really blocked before the token goes in; without it the
    // test would also pass if the call returned early.
    EXPECT_EQ(waiter->result.wait_for(100ms), std::future_status::timeout);
    directory().insert(1, "second");
    ASSERT_EQ(waiter->result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter->result.get(), CKR_OK);
    EXPECT_EQ(waiter->slot, 1u);
    EXPECT_TRUE(tokenPresent(1));

    waiter = startWaiter();
    EXPECT_EQ(waiter->result.wait_for(100ms), std::future_status::timeout);
    directory().remove(1);
    ASSERT_EQ(waiter->result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter->result.get(), CKR_OK);
    EXPECT_EQ(waiter->slot, 1u);
    EXPECT_FALSE(tokenPresent(1));
    CK_ULONG count = 0;
    // CK_TRUE restricts the list to slots holding a token, and the null list asks just for their
    // count.
    ASSERT_EQ(p11()->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(SlotEventTest, EachChangeIsOneEventAndNothingElseIs)
{
    CK_SLOT_ID slot = 99;
    EXPECT_EQ(pollEvent(slot), CKR_NO_EVENT);
    directory().insert(0, "first");
    directory().insert(1, "second");
    // A call that sees the change first does not take the event away.
    EXPECT_TRUE(tokenPresent(0));
    // A set accepts the two events in either order, but the same slot reported twice would leave
    // one entry and fail the comparison.
    std::set<CK_SLOT_ID> reported;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pollEvent(slot), CKR_OK);
        reported.insert(slot);
    }
    EXPECT_EQ(reported, (std::set<CK_SLOT_ID>{0, 1}));
    EXPECT_EQ(pollEvent(slot), CKR_NO_EVENT);
}

TEST_F(SlotEventTest, FinalizeWakesTheWaiterWithNotInitialised)
{
    // Two waiters show that finalizing wakes every blocked thread and not just one.
    auto first = startWaiter();
    auto second = startWaiter();
    EXPECT_EQ(first->result.wait_for(100ms), std::future_status::timeout);
    finalize();
    ASSERT_EQ(first->result.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(second->result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(first->result.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(second->result.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST_F(SlotEventTest, RemovedTokenRefusesItsCallsAndItsSessions)
{
    directory().insert(0, "first");
    CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_OK);
    directory().remove(0);

    CK_TOKEN_INFO info{};
    EXPECT_EQ(p11()->C_GetTokenInfo(0, &info), CKR_TOKEN_NOT_PRESENT);
    CK_SESSION_HANDLE another = 0;
    EXPECT_EQ(p11()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &another), CKR_TOKEN_NOT_PRESENT);
    CK_SESSION_INFO sessionInfo{};
    // Calls naming the slot say the token is not present, while calls on the old session say the
    // device was removed.
    EXPECT_EQ(p11()->C_GetSessionInfo(session, &sessionInfo), CKR_DEVICE_REMOVED);
    EXPECT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_DEVICE_REMOVED);

    // Back in: the old session stays gone, a new one starts logged out.
    directory().insert(0, "first");
    EXPECT_EQ(p11()->C_GetSessionInfo(session, &sessionInfo), CKR_DEVICE_REMOVED);
    // Closing the dead session still succeeds, so a caller can clean up its handles in the usual
    // way.
    EXPECT_EQ(p11()->C_CloseSession(session), CKR_OK);
    session = openSession();
    EXPECT_EQ(sessionState(session), CKS_RW_PUBLIC_SESSION);
}

TEST_F(SlotEventTest, ChangesFromAnotherProcessWakeTheWaiter)
{
    auto waiter = startWaiter();
    // The child opens the same state directory by its path and inserts the token from there, so
    // the wake-up has to cross the process boundary. It then exits without running the parent's
    // copied cleanup, which could disturb the directory still in use.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ModuleDirectory(directory().root()).insert(0, "first");
        ::_exit(0);
    }
    int status = 0;
    // Reaps the child, and also means its insertion attempt is over before the ten-second wait
    // starts.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(waiter->result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter->result.get(), CKR_OK);
    EXPECT_EQ(waiter->slot, 0u);
}

} // namespace
} // namespace TestToken
