// Loading, initialisation and finalisation, against the steerable fake
// module built beside this test, which counts the calls it gets. Slot events
// and the slot map are tested through the test token module
// (TestTokenSlotMapTest.cpp).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "TempDir.h"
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
    void setSlotListResult(CK_RV rv) { call<void (*)(CK_RV)>("fake_setSlotListResult", rv); }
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

// Two users of one module in one process, released in either order: the
// module stays initialised for the one left and is finalised once, by the
// last release.
TEST_F(Pkcs11Test, TheLastUserOfAModuleFinalisesIt)
{
    fake_.setSlot(1, true);
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first user released first" : "second user released first");
        fake_.call<void (*)()>("fake_reset");
        fake_.setSlot(1, true);
        auto first = std::make_unique<Pkcs11>(FAKE_SLOT_MODULE);
        auto second = std::make_unique<Pkcs11>(FAKE_SLOT_MODULE);
        auto& released = firstGoesFirst ? first : second;
        auto& remaining = firstGoesFirst ? second : first;
        released.reset();
        EXPECT_EQ(fake_.finalizeCalls(), 0);
        EXPECT_TRUE(fake_.isInitialized());
        EXPECT_EQ(idsOf(remaining->getSlotList(true)), std::set<CK_SLOT_ID>{1});
        remaining.reset();
        EXPECT_EQ(fake_.finalizeCalls(), 1);
        EXPECT_FALSE(fake_.isInitialized());
    }
}

// The loader's handle names the module, whatever path led to it.
TEST_F(Pkcs11Test, PathsToOneFileShareOneModule)
{
    fake_.setSlot(1, true);
    const KestrixTest::TempDir directory;
    const std::filesystem::path link = directory.path() / "module-link.so";
    std::filesystem::create_symlink(FAKE_SLOT_MODULE, link);
    auto direct = std::make_unique<Pkcs11>(FAKE_SLOT_MODULE);
    Pkcs11 linked(link.string());
    direct.reset();
    EXPECT_EQ(fake_.finalizeCalls(), 0);
    EXPECT_EQ(idsOf(linked.getSlotList(true)), std::set<CK_SLOT_ID>{1});
}

// A module that someone outside these objects initialised is theirs to
// finalise, however many of our users come and go.
TEST_F(Pkcs11Test, AModuleInitialisedByAnotherPartOfTheProcessIsNeverFinalised)
{
    fake_.setSlot(1, true);
    CK_FUNCTION_LIST_PTR list = nullptr;
    ASSERT_EQ(fake_.call<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>("C_GetFunctionList", &list), CKR_OK);
    ASSERT_EQ(list->C_Initialize(nullptr), CKR_OK);
    {
        auto first = std::make_unique<Pkcs11>(FAKE_SLOT_MODULE);
        Pkcs11 second(FAKE_SLOT_MODULE);
        first.reset();
        EXPECT_EQ(idsOf(second.getSlotList(true)), std::set<CK_SLOT_ID>{1});
    }
    EXPECT_EQ(fake_.finalizeCalls(), 0);
    EXPECT_TRUE(fake_.isInitialized());
    EXPECT_EQ(list->C_Finalize(nullptr), CKR_OK);
}

// A child after fork holds none of its parent's share: releasing what it
// inherited never finalises the module (whose connections it shares with
// the parent), and a user it makes itself initialises the module anew.
TEST_F(Pkcs11Test, AChildAfterForkNeverFinalisesItsParentsModule)
{
    fake_.setSlot(1, true);
    auto inherited = std::make_unique<Pkcs11>(FAKE_SLOT_MODULE);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int failures = 0;
        try {
            inherited.reset();
            failures += fake_.finalizeCalls() == 0 ? 0 : 1;
            Pkcs11 own(FAKE_SLOT_MODULE);
            failures += own.getSlotList(true).size() == 1 ? 0 : 2;
        } catch (...) {
            failures += 4;
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(idsOf(inherited->getSlotList(true)), std::set<CK_SLOT_ID>{1});
    inherited.reset();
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
