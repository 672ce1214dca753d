// The wrapper and another user of the program on one vendor library
// (SoftHSM2 with a private token directory): whichever is released first,
// the other goes on working, and the library is finalised once both are
// gone.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

#include "ModuleState.h"
#include "SoftHsmConfig.h"
#include "TempDir.h"
#include "WrapperFunctions.h"
#include "pkcs11/Pkcs11.h"

namespace Kestrix::Wrapper {
namespace {

class WrapperSharedLibraryTest : public testing::Test {
protected:
    // The handle opened here belongs to the fixture and stays open for the whole test.
    // vendorSlotCount() can therefore still question the library after the wrapper and the other
    // user have let it go.
    WrapperSharedLibraryTest() : vendor_(dlopen(KestrixTest::kSoftHsmModule, RTLD_NOW))
    {
        // SoftHSM looks up its configuration when it is initialised, so the private directory has
        // to be in place before the first C_Initialize.
        KestrixTest::useOwnSoftHsmConfig(directory_.path());
        EXPECT_NE(vendor_, nullptr) << dlerror();
        moduleState().libraryPath = KestrixTest::kSoftHsmModule;
        fillFunctionList(moduleState().functionList, {2, 40});
    }
    ~WrapperSharedLibraryTest() override
    {
        // Whatever the old state held is destroyed while the fixture's handle is still open.
        moduleState() = ModuleState{};
        // EXPECT_NE in the constructor does not stop the test, so a failed dlopen still arrives
        // here as null.
        if (vendor_ != nullptr) {
            dlclose(vendor_);
        }
        ::unsetenv("SOFTHSM2_CONF");
    }

    CK_FUNCTION_LIST& wrapper() { return moduleState().functionList; }
    // The vendor library's own answer, past every user of it.
    CK_RV vendorSlotCount()
    {
        CK_FUNCTION_LIST_PTR list = nullptr;
        reinterpret_cast<CK_C_GetFunctionList>(dlsym(vendor_, "C_GetFunctionList"))(&list);
        CK_ULONG count = 0;
        // A null slot array asks for the number of slots only; the return code is what the test
        // looks at.
        return list->C_GetSlotList(CK_FALSE, nullptr, &count);
    }

    KestrixTest::TempDir directory_;
    void* vendor_;
};

TEST_F(WrapperSharedLibraryTest, EitherUserMayGoFirst)
{
    // Each of the four rounds has to leave the library finalised, because the next one starts from
    // a fresh C_Initialize in the same process.
    for (const bool wrapperFirst : {true, false}) {
        for (const bool wrapperReleasedFirst : {true, false}) {
            SCOPED_TRACE(std::string(wrapperFirst ? "wrapper initialises first, " : "other user first, ")
                         + (wrapperReleasedFirst ? "wrapper finalised first" : "other user released first"));
            std::unique_ptr<vondrel::pkcs11::Pkcs11> other;
            if (!wrapperFirst) {
                other = std::make_unique<vondrel::pkcs11::Pkcs11>(KestrixTest::kSoftHsmModule);
            }
            ASSERT_EQ(wrapper().C_Initialize(nullptr), CKR_OK);
            if (wrapperFirst) {
                other = std::make_unique<vondrel::pkcs11::Pkcs11>(KestrixTest::kSoftHsmModule);
            }
            if (wrapperReleasedFirst) {
                EXPECT_EQ(wrapper().C_Finalize(nullptr), CKR_OK);
                // SoftHSM offers an uninitialised slot even with an empty token directory, so a
                // working library has a slot to list.
                EXPECT_FALSE(other->getSlotList(false).empty());
                other.reset();
            } else {
                other.reset();
                CK_ULONG count = 0;
                EXPECT_EQ(wrapper().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
                EXPECT_GT(count, 0u);
                EXPECT_EQ(wrapper().C_Finalize(nullptr), CKR_OK);
            }
            EXPECT_EQ(vendorSlotCount(), CKR_CRYPTOKI_NOT_INITIALIZED);
        }
    }
}

} // namespace
} // namespace Kestrix::Wrapper
