// The wrapper's own entries in a process where no library was chosen yet.
#include <gtest/gtest.h>

#include "ModuleState.h"
#include "WrapperFunctions.h"

namespace Kestrix::Wrapper {
namespace {

TEST(WrapperEntriesTest, BeforeAnyChoiceOnlyFinalizeSucceeds)
{
    CK_FUNCTION_LIST list{};
    fillFunctionList(list, {2, 40});
    EXPECT_EQ(list.version.major, 2);
    EXPECT_EQ(list.version.minor, 40);
    EXPECT_EQ(list.C_Initialize(nullptr), CKR_GENERAL_ERROR);
    EXPECT_EQ(list.C_Finalize(nullptr), CKR_OK);
    CK_ULONG count = 0;
    EXPECT_EQ(list.C_GetSlotList(CK_TRUE, nullptr, &count), CKR_GENERAL_ERROR);
    CK_FUNCTION_LIST_PTR vendor = nullptr;
    EXPECT_EQ(list.C_GetFunctionList(&vendor), CKR_GENERAL_ERROR);
    EXPECT_TRUE(moduleState().libraryPath.empty());
}

} // namespace
} // namespace Kestrix::Wrapper
