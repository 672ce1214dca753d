// The slot map through the test token module: tokens inserted and removed
// while a thread waits for slot events, a removed token that comes back as a
// new Token, finalize waking a waiter, a slot list that grows between the
// count and the fetch.
#include <chrono>
#include <set>

#include "TestTokenFixture.h"
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {
namespace {

using namespace std::chrono_literals;
namespace Presets = TestToken::Presets;
using SlotMapTest = TestTokenFixture;

// How long a waiter is watched to show that it is still blocked. Each such check costs this full
// time when it passes; a shorter value would prove less.
constexpr auto kStillWaiting = 50ms;
const Utils::SecureString kUserPin = Presets::kDefaultUserPin;

// Compares listings without regard to their order. A slot listed twice would not show, since the
// set keeps one of each ID.
std::set<CK_SLOT_ID> idsOf(const std::vector<std::shared_ptr<Slot>>& slots)
{
    std::set<CK_SLOT_ID> ids;
    for (const auto& slot : slots) {
        ids.insert(slot->getId());
    }
    return ids;
}

TEST_F(SlotMapTest, ModuleWithoutTokensHasNoSlotsUntilAnEventReportsOne)
{
    directory().setLibrary(twoSlotLibrary());
    // Known to the directory but in no slot yet, so the module starts with both readers empty.
    // loadWithToken would not do here, because it fills slot 0 before loading.
    directory().addToken("laser", Presets::jacartaLaser());
    Pkcs11& pkcs11 = load();
    EXPECT_TRUE(pkcs11.getSlotList(true).empty());
    EXPECT_TRUE(pkcs11.getSlotList(false).empty());

    const auto waiter = startWaiter();
    directory().insert(1, "laser");
    const std::shared_ptr<Slot> slot = eventOf(waiter);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->getId(), 1u);
    ASSERT_TRUE(slot->getToken());
    // The description loses the blanks that pad it to 64 characters.
    EXPECT_EQ(slot->getToken()->getSlotDescription(), "Reader 1");
    // Compares pointers: the event and the lookup must give the same Slot object, not two with
    // equal IDs.
    EXPECT_EQ(pkcs11.getSlot(1), slot);
    // A slot that never held a token is not in the map.
    EXPECT_FALSE(pkcs11.getSlot(0));
    EXPECT_EQ(idsOf(pkcs11.getSlotList(false)), std::set<CK_SLOT_ID>{1});
}

TEST_F(SlotMapTest, WaitingThreadSeesInsertionAndRemovalWhileOthersList)
{
    directory().addToken("laser", Presets::jacartaLaser("0807060504030201"));
    const std::shared_ptr<Token> first = loadWithToken(Presets::vondrelQuill3(), twoSlotLibrary());
    ASSERT_TRUE(first);

    auto waiter = startWaiter();
    EXPECT_EQ(waiter.wait_for(kStillWaiting), std::future_status::timeout);
    // Listing from this thread while the other is blocked shows that a waiting thread does not
    // lock out other callers.
    EXPECT_EQ(idsOf(module().getSlotList(true)), std::set<CK_SLOT_ID>{0});
    directory().insert(1, "laser");
    const std::shared_ptr<Slot> inserted = eventOf(waiter);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->getId(), 1u);
    ASSERT_TRUE(inserted->getToken());
    EXPECT_EQ(inserted->getToken()->getId(), "0807060504030201-PKI");
    EXPECT_EQ(idsOf(module().getSlotList(true)), (std::set<CK_SLOT_ID>{0, 1}));

    // A waiter returns after one event, so the removal needs a new one.
    waiter = startWaiter();
    EXPECT_EQ(waiter.wait_for(kStillWaiting), std::future_status::timeout);
    directory().remove(0);
    const std::shared_ptr<Slot> removed = eventOf(waiter);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->getId(), 0u);
    // The removal is reported through the slot, which is now empty. It stays in the full list
    // below and drops out only of the list of slots with a token.
    EXPECT_FALSE(removed->getToken());
    EXPECT_FALSE(first->isPresent());
    EXPECT_EQ(idsOf(module().getSlotList(false)), (std::set<CK_SLOT_ID>{0, 1}));
    EXPECT_EQ(idsOf(module().getSlotList(true)), std::set<CK_SLOT_ID>{1});
}

TEST_F(SlotMapTest, RemovedTokenComesBackAsANewToken)
{
    const std::shared_ptr<Token> first = loadWithToken(Presets::vondrelQuill3("0000000B"));
    ASSERT_TRUE(first);
    Session session = first->openSession(CKF_RW_SESSION);
    // Gives the first token a logged-in user, so that the public state of the fresh session
    // further down shows that the login did not pass to the new Token.
    session.login(kUserPin, CKU_USER);
    Session other = first->openSession(CKF_RW_SESSION);
    EXPECT_EQ(first->getKind(other), TokenKind::vondrelQuill3);

    auto waiter = startWaiter();
    directory().remove(0);
    const std::shared_ptr<Slot> slot = eventOf(waiter);
    ASSERT_TRUE(slot);
    EXPECT_FALSE(slot->getToken());
    EXPECT_FALSE(first->isPresent());

    // Back in only after the removal was reported: two changes, two events.
    waiter = startWaiter();
    directory().insert(0, kToken);
    // The Slot object lives on across removal and insertion; only its Token is replaced.
    EXPECT_EQ(eventOf(waiter), slot);
    const std::shared_ptr<Token> second = slot->getToken();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isPresent());
    // 0x0B is 11, padded to ten digits. The serial is the same as before, so a new Token is made
    // even for the same token.
    EXPECT_EQ(second->getId(), "0000000011");
    Session fresh = second->openSession(CKF_RW_SESSION);
    EXPECT_EQ(fresh.getState(), SessionState::publicRW);
    EXPECT_EQ(second->getKind(fresh), TokenKind::vondrelQuill3);

    // The old token refuses without asking the module; its sessions are gone.
    try {
        first->openSession(CKF_RW_SESSION);
        FAIL() << "nothing thrown";
    } catch (const TokenNotPresentException& error) {
        EXPECT_EQ(error.getRv(), 0xE0u);
    }
    EXPECT_THROW(first->getId(), TokenNotPresentException);
    // The session passed in is open and belongs to the new Token, so the refusal comes from the
    // old Token and not from a dead session.
    EXPECT_THROW(first->getKind(fresh), TokenNotPresentException);
    EXPECT_THROW(session.getState(), DeviceRemovedException);
}

TEST_F(SlotMapTest, TokenTheModuleNoLongerHasIsMarkedAbsentWhenASessionIsOpened)
{
    const std::shared_ptr<Token> token = loadWithToken(Presets::vondrelQuill3());
    ASSERT_TRUE(token);
    directory().remove(0);
    // No thread waits for events here, so nothing has told the Token of the removal. isPresent
    // gives the last known state and does not ask the module; the failed openSession below is what
    // changes it.
    EXPECT_TRUE(token->isPresent());
    try {
        token->openSession(CKF_RW_SESSION);
        FAIL() << "nothing thrown";
    } catch (const TokenNotPresentException& error) {
        EXPECT_EQ(error.getRv(), static_cast<CK_RV>(CKR_TOKEN_NOT_PRESENT));
    }
    EXPECT_FALSE(token->isPresent());
}

TEST_F(SlotMapTest, FinalizeWakesAWaiter)
{
    ASSERT_TRUE(loadWithToken(Presets::vondrelQuill3()));
    const auto waiter = startWaiter();
    EXPECT_EQ(waiter.wait_for(kStillWaiting), std::future_status::timeout);
    module().finalize();
    EXPECT_FALSE(module().isInitialized());
    // Checked before get(), which would otherwise hang the test if finalize failed to wake the
    // thread. eventOf is not used because the waiter is expected to end with an exception, not a
    // slot.
    ASSERT_EQ(waiter.wait_for(kEventTimeout), std::future_status::ready);
    EXPECT_THROW(waiter.get(), CryptokiNotInitializedException);
}

TEST_F(SlotMapTest, TokenNotPresentFromTheWaitIsNoEvent)
{
    directory().addToken("laser", Presets::jacartaLaser());
    ASSERT_TRUE(loadWithToken(Presets::vondrelQuill3(), twoSlotLibrary()));
    // The module's wait now reports that a token is not present. The waiter has to go on waiting
    // through this: passing it on as an exception or an empty slot would end the future before the
    // insertion below.
    directory().addFault("C_WaitForSlotEvent", CKR_TOKEN_NOT_PRESENT, 1, 3);
    const auto waiter = startWaiter();
    EXPECT_EQ(waiter.wait_for(kStillWaiting), std::future_status::timeout);
    directory().insert(1, "laser");
    const std::shared_ptr<Slot> slot = eventOf(waiter);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->getId(), 1u);
}

TEST_F(SlotMapTest, ListingStartsAgainWhenTheSlotListGrowsBetweenCountAndFetch)
{
    directory().addToken("laser", Presets::jacartaLaser("0807060504030201"));
    ASSERT_TRUE(loadWithToken(Presets::vondrelQuill3(), twoSlotLibrary()));
    // The second call of the next listing, the fetch, finds one token more
    // than its count.
    directory().insertDuringCall("C_GetSlotList", 1, "laser", 2);
    // One call has to return both slots, although slot 1 was filled while it ran. Keeping the
    // first count would lose slot 1 or fail for want of room.
    EXPECT_EQ(idsOf(module().getSlotList(true)), (std::set<CK_SLOT_ID>{0, 1}));
    // No waiter runs in this test, so slot 1 and its token become known without any slot event.
    const std::shared_ptr<Slot> grown = module().getSlot(1);
    ASSERT_TRUE(grown);
    ASSERT_TRUE(grown->getToken());
    EXPECT_EQ(grown->getToken()->getId(), "0807060504030201-PKI");
}

} // namespace
} // namespace vondrel::pkcs11
