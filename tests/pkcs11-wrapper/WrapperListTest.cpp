// The wrapper's function list over one chosen token: its own entries'
// rules (C_Initialize, C_Finalize, the filtered slot list), the forwarded
// entries, the vendor's version and list, and the module's one export.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <vector>
#include <string>

#include "Shell.h"
#include "WrapperFixture.h"

namespace KestrixTest {
namespace {

// Every test starts with the list obtained but C_Initialize not yet called. Slot 0 holds the
// hidden token and slot 1 the chosen one.
class WrapperListTest : public WrapperFixture {
protected:
    void SetUp() override
    {
        WrapperFixture::SetUp();
        // A skip in the base SetUp returns only from that function; going on would write to the
        // library directory outside the sandbox.
        if (IsSkipped()) {
            return;
        }
        insertHiddenAndSupportedTokens();
        wrapper_ = loadWrapper();
        ASSERT_EQ(wrapper_->getFunctionList(&list_), CKR_OK);
    }

    // This owns the loaded module, and list_ is used only while it is alive.
    std::unique_ptr<LoadedWrapper> wrapper_;
    CK_FUNCTION_LIST_PTR list_ = nullptr;
};

TEST_F(WrapperListTest, NullListPointerIsRefused)
{
    EXPECT_EQ(wrapper_->getFunctionList(nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(WrapperListTest, EveryEntryButInitializeAndFinalizeNeedsTheLibraryLoaded)
{
    // Finalising before any C_Initialize succeeds, unlike the other entries tried here.
    EXPECT_EQ(list_->C_Finalize(nullptr), CKR_OK);
    CK_ULONG count = 0;
    EXPECT_EQ(list_->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_GENERAL_ERROR);
    CK_INFO info{};
    EXPECT_EQ(list_->C_GetInfo(&info), CKR_GENERAL_ERROR);

    ASSERT_EQ(list_->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(manufacturerOf(list_), "Belmo Co.");
    EXPECT_EQ(list_->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(list_->C_GetInfo(&info), CKR_GENERAL_ERROR);
    // The path stays: the same library loads again.
    ASSERT_EQ(list_->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(manufacturerOf(list_), "Belmo Co.");
    EXPECT_EQ(list_->C_Finalize(nullptr), CKR_OK);
}

// A second library object would find the vendor module initialised, and
// releasing the first would finalise it under the second.
TEST_F(WrapperListTest, SecondInitializeKeepsTheLoadedLibraryWorking)
{
    ASSERT_EQ(list_->C_Initialize(nullptr), CKR_OK);
    // The refusal must leave the first initialisation intact, which the calls after it check by
    // reading the manufacturer, listing slots and opening a session.
    EXPECT_EQ(list_->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    EXPECT_EQ(manufacturerOf(list_), "Belmo Co.");
    EXPECT_EQ(slotsOf(list_, CK_TRUE), std::vector<CK_SLOT_ID>{1});
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(list_->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    EXPECT_EQ(list_->C_CloseSession(session), CKR_OK);
    EXPECT_EQ(list_->C_Finalize(nullptr), CKR_OK);
}

// Two phases: with the token present the usual PKCS #11 rules for size query, short buffer and
// full buffer hold; with the token removed, the size query and the real listing differ.
TEST_F(WrapperListTest, FilteredSlotListRules)
{
    ASSERT_EQ(list_->C_Initialize(nullptr), CKR_OK);
    for (const CK_BBOOL tokenPresent : {CK_TRUE, CK_FALSE}) {
        SCOPED_TRACE(tokenPresent);
        EXPECT_EQ(list_->C_GetSlotList(tokenPresent, nullptr, nullptr), CKR_ARGUMENTS_BAD);
        // A size query ignores the count passed in, so 7 must turn into 1.
        CK_ULONG count = 7;
        EXPECT_EQ(list_->C_GetSlotList(tokenPresent, nullptr, &count), CKR_OK);
        EXPECT_EQ(count, 1u);
        CK_SLOT_ID slots[4] = {99, 99, 99, 99};
        // A buffer of zero entries is too small for the one slot: the count needed comes back and
        // the array keeps its 99.
        count = 0;
        EXPECT_EQ(list_->C_GetSlotList(tokenPresent, slots, &count), CKR_BUFFER_TOO_SMALL);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(slots[0], 99u);
        count = 4;
        EXPECT_EQ(list_->C_GetSlotList(tokenPresent, slots, &count), CKR_OK);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(slots[0], 1u);
    }

    // The wrapper keeps its filter on slot 1, though the slot is now empty.
    library(Vendor::belmo).remove(1);
    for (const CK_BBOOL tokenPresent : {CK_TRUE, CK_FALSE}) {
        SCOPED_TRACE(tokenPresent);
        CK_ULONG count = 0;
        EXPECT_EQ(list_->C_GetSlotList(tokenPresent, nullptr, &count), CKR_OK);
        EXPECT_EQ(count, 1u) << "the count is given without looking";
        CK_SLOT_ID slot = 99;
        // With a buffer given, the wrapper does look for the token, so the count falls from 1 to 0
        // even for CK_FALSE, which normally includes empty slots.
        count = 1;
        EXPECT_EQ(list_->C_GetSlotList(tokenPresent, &slot, &count), CKR_OK);
        EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(list_->C_Finalize(nullptr), CKR_OK);
}

// The filter covers only the slot list. A caller that already knows the number 0 reaches the
// hidden token's slot through the forwarded entries.
TEST_F(WrapperListTest, HiddenSlotIsStillAnsweredByTheVendorLibrary)
{
    ASSERT_EQ(list_->C_Initialize(nullptr), CKR_OK);
    CK_SLOT_INFO info{};
    ASSERT_EQ(list_->C_GetSlotInfo(0, &info), CKR_OK);
    // The description is padded to a fixed width, so only the 8 characters of "Reader 0" are
    // compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.slotDescription), 8), "Reader 0");
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(list_->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    EXPECT_EQ(list_->C_CloseSession(session), CKR_OK);
    CK_SLOT_ID changed = 0;
    EXPECT_EQ(list_->C_WaitForSlotEvent(CKF_DONT_BLOCK, &changed, nullptr), CKR_NO_EVENT);
    EXPECT_EQ(list_->C_Finalize(nullptr), CKR_OK);
}

TEST_F(WrapperListTest, ListCarriesTheVendorsVersionAndGivesTheVendorsOwnList)
{
    // The loop below walks the structure as an array of pointers, which holds only if exactly 68
    // of them follow the version without gaps.
    static_assert(sizeof(CK_FUNCTION_LIST) == offsetof(CK_FUNCTION_LIST, C_Initialize) + 68 * sizeof(void*));
    const auto* entries = reinterpret_cast<void* const*>(&list_->C_Initialize);
    for (int entry = 0; entry < 68; ++entry) {
        EXPECT_NE(entries[entry], nullptr) << "entry " << entry;
    }
    // Counting from C_Initialize as 0, C_GetSlotList is entry 4 and C_WaitForSlotEvent is entry
    // 67, the last.
    EXPECT_EQ(offsetof(CK_FUNCTION_LIST, C_GetSlotList), offsetof(CK_FUNCTION_LIST, C_Initialize) + 4 * sizeof(void*));
    EXPECT_EQ(offsetof(CK_FUNCTION_LIST, C_WaitForSlotEvent),
              offsetof(CK_FUNCTION_LIST, C_Initialize) + 67 * sizeof(void*));

    ASSERT_EQ(list_->C_Initialize(nullptr), CKR_OK);
    CK_FUNCTION_LIST_PTR vendor = nullptr;
    ASSERT_EQ(list_->C_GetFunctionList(&vendor), CKR_OK);
    ASSERT_NE(vendor, nullptr);
    // The list's own C_GetFunctionList gives the vendor's list, not the wrapper's, so slots read
    // through it are unfiltered: both 0 and 1 appear below.
    EXPECT_NE(vendor, list_);
    EXPECT_EQ(vendor->version.major, list_->version.major);
    EXPECT_EQ(vendor->version.minor, list_->version.minor);
    EXPECT_NE(vendor->C_GetSlotList, list_->C_GetSlotList);
    EXPECT_EQ(slotsOf(vendor, CK_TRUE), (std::vector<CK_SLOT_ID>{0, 1}));
    EXPECT_EQ(list_->C_Finalize(nullptr), CKR_OK);
}

// This reads the built file with nm and loads nothing, so it needs neither the fixture nor the
// sandbox.
TEST(WrapperExports, OnlyGetFunctionList)
{
    const ShellResult result = run({"nm", "-D", "--defined-only", KESTRIX_WRAPPER_MODULE});
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> names;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // The symbol's name is the last field of a line of nm's output, after the address and the
        // type letter.
        names.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"C_GetFunctionList"});
}

} // namespace
} // namespace KestrixTest
