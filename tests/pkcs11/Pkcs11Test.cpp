// Loading, initialisation and the slot map, against the steerable fake
// module built beside this test.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>

#include "pkcs11/Pkcs11.h"
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {
namespace {

// The test holds its own reference to the fake, so that its state (and
// the steering functions) outlive every Pkcs11 that loads and unloads it.
class FakeModule {
public:
    FakeModule() : handle_(dlopen(FAKE_SLOT_MODULE, RTLD_NOW))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error(dlerror());
        }
        reinterpret_cast<void (*)()>(dlsym(handle_, "fake_reset"))();
    }
    ~FakeModule() { dlclose(handle_); }

    template <typename Function, typename... Arguments>
    auto call(const char* name, Arguments... arguments)
    {
        return reinterpret_cast<Function>(dlsym(handle_, name))(arguments...);
    }

    void setSlot(CK_SLOT_ID id, bool present) { call<void (*)(CK_SLOT_ID, bool)>("fake_setSlot", id, present); }
    void slotEvent(CK_SLOT_ID id, bool present) { call<void (*)(CK_SLOT_ID, bool)>("fake_slotEvent", id, present); }
    void growDuringNextListing(CK_SLOT_ID id) { call<void (*)(CK_SLOT_ID)>("fake_growDuringNextListing", id); }
    void tokenNotPresentResults(int count) { call<void (*)(int)>("fake_tokenNotPresentResults", count); }
    void setSlotListResult(CK_RV rv) { call<void (*)(CK_RV)>("fake_setSlotListResult", rv); }
    void setVendorGetterResult(CK_RV rv) { call<void (*)(CK_RV)>("fake_setVendorGetterResult", rv); }
    bool isInitialized() { return call<bool (*)()>("fake_isInitialized"); }
    int finalizeCalls() { return call<int (*)()>("fake_finalizeCalls"); }
    int slotInfoCalls() { return call<int (*)()>("fake_slotInfoCalls"); }

private:
    void* handle_;
};

std::set<CK_SLOT_ID> idsOf(const std::vector<std::shared_ptr<Slot>>& slots)
{
    std::set<CK_SLOT_ID> ids;
    for (const auto& slot : slots) {
        ids.insert(slot->getId());
    }
    return ids;
}

class Pkcs11Test : public testing::Test {
protected:
    FakeModule fake_;
};

TEST_F(Pkcs11Test, LoadsTheModuleWithItsVendorLists)
{
    fake_.setSlot(1, true);
    fake_.setSlot(2, false);
    {
        Pkcs11 module(FAKE_SLOT_MODULE);
        EXPECT_TRUE(module.isInitialized());
        EXPECT_TRUE(fake_.isInitialized());
        EXPECT_EQ(module.getPath(), FAKE_SLOT_MODULE);
        EXPECT_NE(module.getLibraryHandle(), nullptr);
        EXPECT_NE(module.getFunctionList(), nullptr);
        EXPECT_NE(module.getExtendedFunctionList(), nullptr);
        EXPECT_NE(module.getJcFunctionList(), nullptr);
        EXPECT_EQ(module.getFunctionLists().getFunctionList(), module.getFunctionList());

        // Only slots that held a token when listed are in the map.
        EXPECT_EQ(idsOf(module.getSlotList(false)), std::set<CK_SLOT_ID>{1});
        EXPECT_TRUE(module.getSlot(1));
        EXPECT_FALSE(module.getSlot(2));
    }
    EXPECT_FALSE(fake_.isInitialized());
    EXPECT_EQ(fake_.finalizeCalls(), 1);
}

TEST_F(Pkcs11Test, LoadFailures)
{
    try {
        Pkcs11 missing("/nonexistent/module.so");
        FAIL() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed pkcs11 library loading");
    }

    // A library that is no PKCS#11 module.
    try {
        Pkcs11 notAModule("libm.so.6");
        FAIL() << "loaded";
    } catch (const FunctionRejectedException& error) {
        EXPECT_EQ(error.getRv(), 0x200u);
    }

    // The optional vendor list exists but fails: the whole load fails.
    fake_.setVendorGetterResult(CKR_FUNCTION_FAILED);
    EXPECT_THROW(Pkcs11 failing(FAKE_SLOT_MODULE), FunctionFailedException);
    EXPECT_FALSE(fake_.isInitialized());
}

TEST_F(Pkcs11Test, FailedFirstListingFinalisesTheModule)
{
    fake_.setSlotListResult(CKR_DEVICE_ERROR);
    EXPECT_THROW(Pkcs11 module(FAKE_SLOT_MODULE), DeviceErrorException);
    EXPECT_EQ(fake_.finalizeCalls(), 1);
    EXPECT_FALSE(fake_.isInitialized());
}

TEST_F(Pkcs11Test, AnAlreadyInitialisedModuleIsUsedButNotOwned)
{
    fake_.setSlot(1, true);
    auto owner = std::make_unique<Pkcs11>(FAKE_SLOT_MODULE);
    {
        Pkcs11 guest(FAKE_SLOT_MODULE);
        EXPECT_TRUE(guest.isInitialized());
        EXPECT_EQ(idsOf(guest.getSlotList(true)), std::set<CK_SLOT_ID>{1});
        guest.finalize();
        EXPECT_FALSE(guest.isInitialized());
    }
    EXPECT_EQ(fake_.finalizeCalls(), 0);
    EXPECT_TRUE(fake_.isInitialized());
    EXPECT_EQ(idsOf(owner->getSlotList(true)), std::set<CK_SLOT_ID>{1});
    owner.reset();
    EXPECT_EQ(fake_.finalizeCalls(), 1);
}

TEST_F(Pkcs11Test, FinalizeCallsTheModuleOnce)
{
    Pkcs11 module(FAKE_SLOT_MODULE);
    module.finalize();
    EXPECT_FALSE(module.isInitialized());
    EXPECT_EQ(fake_.finalizeCalls(), 1);
    // Nothing further to finalise: neither a second finalize nor the
    // destructor calls the module again.
    module.finalize();
    EXPECT_EQ(fake_.finalizeCalls(), 1);
}

TEST_F(Pkcs11Test, AFailedFinalizeLeavesTheModuleInitialised)
{
    Pkcs11 module(FAKE_SLOT_MODULE);
    // The module forgets its initialisation behind the object's back.
    fake_.call<void (*)()>("fake_reset");
    EXPECT_THROW(module.finalize(), CryptokiNotInitializedException);
    EXPECT_TRUE(module.isInitialized());
    // The destructor tries once more and swallows the failure.
}

TEST_F(Pkcs11Test, EmptyModuleHasNoSlotsUntilAnEventReportsOne)
{
    Pkcs11 module(FAKE_SLOT_MODULE);
    EXPECT_TRUE(module.getSlotList(true).empty());
    EXPECT_TRUE(module.getSlotList(false).empty());

    fake_.slotEvent(3, true);
    const std::shared_ptr<Slot> slot = module.waitForSlotEvent();
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->getId(), 3u);
    EXPECT_TRUE(slot->getToken());
    EXPECT_EQ(module.getSlot(3), slot);
}

TEST_F(Pkcs11Test, ListingStartsAgainWhenTheSlotListGrowsBetweenTheTwoCalls)
{
    fake_.setSlot(1, true);
    Pkcs11 module(FAKE_SLOT_MODULE);
    fake_.growDuringNextListing(5);
    fake_.growDuringNextListing(6);
    EXPECT_EQ(idsOf(module.getSlotList(true)), (std::set<CK_SLOT_ID>{1, 5, 6}));
}

TEST_F(Pkcs11Test, SlotEventsFollowRemovalAndInsertion)
{
    fake_.setSlot(1, true);
    fake_.setSlot(2, true);
    Pkcs11 module(FAKE_SLOT_MODULE);
    const std::shared_ptr<Token> first = module.getSlot(1)->getToken();
    ASSERT_TRUE(first);

    // A waiting thread sees the removal; other threads list meanwhile.
    auto waiter = std::async(std::launch::async, [&module] { return module.waitForSlotEvent(); });
    EXPECT_EQ(idsOf(module.getSlotList(true)), (std::set<CK_SLOT_ID>{1, 2}));
    fake_.slotEvent(1, false);
    const std::shared_ptr<Slot> removed = waiter.get();
    EXPECT_EQ(removed->getId(), 1u);
    EXPECT_FALSE(removed->getToken());
    EXPECT_FALSE(first->isPresent());
    EXPECT_EQ(idsOf(module.getSlotList(false)), (std::set<CK_SLOT_ID>{1, 2}));
    EXPECT_EQ(idsOf(module.getSlotList(true)), std::set<CK_SLOT_ID>{2});

    fake_.slotEvent(1, true);
    const std::shared_ptr<Slot> inserted = module.waitForSlotEvent();
    EXPECT_EQ(inserted, removed);
    ASSERT_TRUE(inserted->getToken());
    EXPECT_NE(inserted->getToken(), first);
    EXPECT_TRUE(inserted->getToken()->isPresent());
}

TEST_F(Pkcs11Test, TokenNotPresentResultsDoNotEndTheWait)
{
    fake_.setSlot(1, true);
    Pkcs11 module(FAKE_SLOT_MODULE);
    fake_.tokenNotPresentResults(3);
    auto waiter = std::async(std::launch::async, [&module] { return module.waitForSlotEvent(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    fake_.slotEvent(1, false);
    EXPECT_EQ(waiter.get()->getId(), 1u);
}

TEST_F(Pkcs11Test, FinalizeWakesAWaiter)
{
    Pkcs11 module(FAKE_SLOT_MODULE);
    auto waiter = std::async(std::launch::async, [&module] { module.waitForSlotEvent(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    module.finalize();
    EXPECT_THROW(waiter.get(), CryptokiNotInitializedException);
}

TEST_F(Pkcs11Test, UnknownSlotIdsNeedNoModuleCall)
{
    fake_.setSlot(1, true);
    Pkcs11 module(FAKE_SLOT_MODULE);
    const int calls = fake_.slotInfoCalls();
    EXPECT_FALSE(module.getSlot(42));
    EXPECT_EQ(fake_.slotInfoCalls(), calls);
}

} // namespace
} // namespace vondrel::pkcs11
