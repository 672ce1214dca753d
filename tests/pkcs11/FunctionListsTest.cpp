// Checked calls: a failing result is thrown with the module's outputs left
// in place, and the vendor entries are read at their byte offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pkcs11/FunctionLists.h"
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {
namespace {

struct Calls {
    int count = 0;
    CK_SLOT_ID slot = 0;
    CK_BBOOL user = 0xFF;
    void* record = nullptr;
};
// Global because the entries are plain function pointers and have no argument through which a test
// could pass its own record.
Calls gCalls;

CK_RV slotListTooSmall(CK_BBOOL, CK_SLOT_ID_PTR, CK_ULONG_PTR count)
{
    *count = 3;
    return CKR_BUFFER_TOO_SMALL;
}

CK_RV extendedTokenInfo(CK_SLOT_ID slot, ExtendedTokenInfo* info)
{
    ++gCalls.count;
    gCalls.slot = slot;
    gCalls.record = info;
    return CKR_OK;
}

// Records the call before it fails, so a test can see both that the entry was reached and that its
// result was thrown.
CK_RV jcUnblock(CK_SLOT_ID slot)
{
    ++gCalls.count;
    gCalls.slot = slot;
    return CKR_PIN_LOCKED;
}

CK_RV jcGostPinInfo(CK_SLOT_ID slot, JcGostPinInfo* info)
{
    ++gCalls.count;
    gCalls.slot = slot;
    gCalls.record = info;
    return CKR_OK;
}

CK_RV jcPinCounter(CK_SLOT_ID slot, CK_BBOOL user, JcPinCounter* counter)
{
    ++gCalls.count;
    gCalls.slot = slot;
    gCalls.user = user;
    gCalls.record = counter;
    return CKR_OK;
}

template <typename Function>
void putEntry(std::vector<unsigned char>& list, std::size_t offset, Function function)
{
    // The pointer is copied as bytes because packed offsets such as 90 are not aligned for it.
    std::memcpy(list.data() + offset, &function, sizeof function);
}

class FunctionListsTest : public testing::Test {
protected:
    // gCalls outlives each test, so without this the counts would carry over from one to the next.
    void SetUp() override { gCalls = {}; }

    // Starts with every entry null; a test fills in only what it needs.
    CK_FUNCTION_LIST standard_{};
};

TEST_F(FunctionListsTest, FailingCallThrowsItsClassAndKeepsTheModuleOutput)
{
    standard_.C_GetSlotList = slotListTooSmall;
    const FunctionLists lists(&standard_, nullptr, nullptr);
    CK_ULONG count = 1;
    CK_SLOT_ID slots[1];
    // Caught by hand instead of with EXPECT_THROW so that the code inside the exception can be
    // checked too.
    try {
        lists.getSlotList(CK_TRUE, slots, &count);
        FAIL() << "nothing thrown";
    } catch (const BufferTooSmallException& error) {
        // 0x150 is CKR_BUFFER_TOO_SMALL, the value the module returned.
        EXPECT_EQ(error.getRv(), 0x150u);
    }
    // The caller passed 1 and the module wrote 3. That number has to survive the throw, because a
    // caller needs it to retry with a larger array.
    EXPECT_EQ(count, 3u);
}

TEST_F(FunctionListsTest, MissingVendorListsAreNotSupportedWithoutAnyCall)
{
    const FunctionLists lists(&standard_, nullptr, nullptr);
    ExtendedTokenInfo info;
    try {
        lists.callExtended2(1, &info);
        FAIL() << "nothing thrown";
    } catch (const FunctionNotSupportedException& error) {
        // 0x54 is CKR_FUNCTION_NOT_SUPPORTED, set here by the wrapper itself as no module was
        // called.
        EXPECT_EQ(error.getRv(), 0x54u);
    }
    EXPECT_THROW(lists.callExtended3(1), FunctionNotSupportedException);
    EXPECT_THROW(lists.callJc11(1), FunctionNotSupportedException);
    JcPinCounter counter;
    EXPECT_THROW(lists.callJc118(1, CK_TRUE, &counter), FunctionNotSupportedException);
    EXPECT_EQ(gCalls.count, 0);
}

// A module whose list has holes must not crash its caller.
TEST_F(FunctionListsTest, EmptyEntriesAreNotSupported)
{
    // Both lists exist this time but are zero-filled, so the null check has to be made on the
    // entry and not just on the list.
    std::vector<unsigned char> extended(8 + 8 * 31);
    std::vector<unsigned char> jc(2 + 8 * 119);
    const FunctionLists lists(&standard_, reinterpret_cast<ExtendedFunctionList*>(extended.data()),
                              reinterpret_cast<JcFunctionList*>(jc.data()));
    CK_ULONG count = 0;
    // standard_ is left empty as well, so the same rule is checked for a standard function.
    EXPECT_THROW(lists.getSlotList(CK_TRUE, nullptr, &count), FunctionNotSupportedException);
    ExtendedTokenInfo info;
    EXPECT_THROW(lists.callExtended2(1, &info), FunctionNotSupportedException);
    EXPECT_THROW(lists.callJc11(1), FunctionNotSupportedException);
}

// The maker's list is aligned like CK_FUNCTION_LIST: entry 2 at byte 24.
TEST_F(FunctionListsTest, ExtendedEntryIsReadAtItsAlignedOffset)
{
    std::vector<unsigned char> extended(8 + 8 * 31);
    // 24 is 8 + 2 * 8: the version is padded to eight bytes. A packed list would have this entry
    // at 18.
    putEntry(extended, 24, &extendedTokenInfo);
    const FunctionLists lists(&standard_, reinterpret_cast<ExtendedFunctionList*>(extended.data()), nullptr);

    ExtendedTokenInfo info;
    lists.callExtended2(7, &info);
    EXPECT_EQ(gCalls.count, 1);
    EXPECT_EQ(gCalls.slot, 7u);
    // The caller's own record has to reach the module, not a copy of it.
    EXPECT_EQ(gCalls.record, &info);
}

// The other vendor's list is packed: entry k at byte 2 + 8k, unaligned.
TEST_F(FunctionListsTest, JcEntriesAreReadAtTheirPackedOffsets)
{
    std::vector<unsigned char> jc(2 + 8 * 119);
    // Entry 11 is at 2 + 88 = 90, entry 21 at 2 + 168 = 170 and entry 118 at 2 + 944 = 946.
    // Reading with aligned offsets would miss all three.
    putEntry(jc, 90, &jcUnblock);
    putEntry(jc, 170, &jcGostPinInfo);
    putEntry(jc, 946, &jcPinCounter);
    const FunctionLists lists(&standard_, nullptr, reinterpret_cast<JcFunctionList*>(jc.data()));

    JcGostPinInfo gostInfo;
    lists.callJc21(3, &gostInfo);
    EXPECT_EQ(gCalls.slot, 3u);
    EXPECT_EQ(gCalls.record, &gostInfo);

    JcPinCounter counter;
    lists.callJc118(4, CK_FALSE, &counter);
    EXPECT_EQ(gCalls.slot, 4u);
    EXPECT_EQ(gCalls.user, CK_FALSE);
    EXPECT_EQ(gCalls.record, &counter);

    // A vendor entry's failure is thrown like a standard one.
    EXPECT_THROW(lists.callJc11(5), PinLockedException);
    EXPECT_EQ(gCalls.slot, 5u);
    // The two successful calls and the failing one each reached the module once.
    EXPECT_EQ(gCalls.count, 3);
}

} // namespace
} // namespace vondrel::pkcs11
