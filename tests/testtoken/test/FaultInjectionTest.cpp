// Each fault setting: which function, from which call, for how many calls,
// with which value; settings seen while the module runs, and removed again.
#include <chrono>

#include "ModuleFixture.h"

namespace TestToken {
namespace {

// SetUp starts the module before each test body, so tests that change the library's slots or
// exercise C_Initialize call finalize() first and initialize() afterwards. The other settings are
// written through directory() while the module runs, and the tests read their effect from the
// return codes of later calls and from the state that directory() reports back.
class FaultInjectionTest : public ModuleFixture {
protected:
    void SetUp() override { start(); }

    CK_RV getInfo()
    {
        CK_INFO info{};
        return p11()->C_GetInfo(&info);
    }

    // The results of n calls of C_GetInfo.
    std::vector<CK_RV> getInfoResults(int n)
    {
        // The results stand in call order, so index 0 is the first call made here and a position
        // can be compared with a fault's call number minus one.
        std::vector<CK_RV> results;
        for (int i = 0; i < n; ++i)
            results.push_back(getInfo());
        return results;
    }
};

// nth counts calls from 1, and times is how many calls in a row fail from there, with 0 meaning no
// end. The length of results also decides how many calls the test makes. For nth 2 and times 2,
// calls 2 and 3 fail and call 4 succeeds again.
struct CountCase {
    const char* name;
    unsigned long nth;
    unsigned long times;
    std::vector<CK_RV> results;
};

class FaultCountTest : public FaultInjectionTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(FaultCountTest, ChosenCallsFailWithTheChosenValue)
{
    const CountCase& c = GetParam();
    directory().addFault("C_GetInfo", CKR_DEVICE_MEMORY, c.nth, c.times);
    // A case shows only as much as its list covers: to prove that a fault ends, the list must
    // include a call after the last failing one, as the first three cases do.
    EXPECT_EQ(getInfoResults(static_cast<int>(c.results.size())), c.results);
}

constexpr CK_RV kOk = CKR_OK;
constexpr CK_RV kFault = CKR_DEVICE_MEMORY;

INSTANTIATE_TEST_SUITE_P(Settings, FaultCountTest,
                         ::testing::Values(CountCase{"FirstCall", 1, 1, {kFault, kOk, kOk}},
                                           CountCase{"ThirdCall", 3, 1, {kOk, kOk, kFault, kOk}},
                                           CountCase{"TwoCallsFromTheSecond", 2, 2, {kOk, kFault, kFault, kOk}},
                                           CountCase{"EveryCallFromTheSecond", 2, 0, {kOk, kFault, kFault, kFault}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(FaultInjectionTest, OnlyTheNamedFunctionIsCountedAndFails)
{
    // The setting waits for the second C_Login. The session opening and the C_GetInfo in between
    // must not move that count, or the first login would be the one to fail.
    directory().addFault("C_Login", CKR_PIN_LOCKED, 2);
    const CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(getInfo(), CKR_OK);
    EXPECT_EQ(login(session, CKU_USER, Presets::kDefaultUserPin), CKR_OK);
    // Without this logout the session would still be in the user state after the failing login,
    // and the check for a public session below could not tell that the login did nothing.
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    EXPECT_EQ(login(session, CKU_USER, Presets::kDefaultUserPin), CKR_PIN_LOCKED);
    // The injected failure did nothing: no login, no counted attempt.
    EXPECT_EQ(sessionState(session), CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(directory().token(kToken).user.failedAttempts, 0u);
}

TEST_F(FaultInjectionTest, AnyValueCanBeReturnedVendorCodesIncluded)
{
    // The value has the top bit set, which PKCS #11 keeps for vendor-defined codes, and it has to
    // come back unchanged.
    directory().addFault("C_SetPIN", 0x8000000BUL);
    // C_SetPIN takes pointers to non-const characters, so the PIN is copied into a string of its
    // own.
    std::string pin = Presets::kDefaultUserPin;
    const CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(p11()->C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size(),
                              reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()),
              0x8000000BUL);
}

TEST_F(FaultInjectionTest, VendorEntriesAndListGettersFailByTheirNames)
{
    // The table has to be fetched before the faults are set, because its getter is one of the
    // functions made to fail and the entry for the first check is read from this pointer.
    auto* extended = module().extendedList();
    // The number in the name is the entry's position as passed to extendedEntry() and jcEntry()
    // below: EX_2 is entry 2 and JC_118 is entry 118.
    directory().addFault("EX_2", CKR_FUNCTION_FAILED);
    directory().addFault("JC_118", CKR_TOKEN_NOT_RECOGNIZED);
    directory().addFault("C_EX_GetFunctionListExtended", CKR_HOST_MEMORY);
    directory().addFault("JC_GetFunctionList", CKR_GENERAL_ERROR);

    vondrel::pkcs11::ExtendedTokenInfo info{};
    info.words[0] = sizeof info;
    using GetInfo = vondrel::pkcs11::vendor::ExtendedGetTokenInfo;
    EXPECT_EQ(extendedEntry<GetInfo>(extended, 2)(0, &info), CKR_FUNCTION_FAILED);
    // With no count given a setting covers one call, so the same entry works again straight away.
    EXPECT_EQ(extendedEntry<GetInfo>(extended, 2)(0, &info), CKR_OK);
    EXPECT_THROW(module().extendedList(), std::runtime_error);
    // This call also uses up the getter's single failure. The check of entry 118 below needs that,
    // since it fetches the list once more and would otherwise throw before reaching the entry.
    EXPECT_THROW(module().jcList(), std::runtime_error);
    vondrel::pkcs11::JcPinCounter counter{};
    EXPECT_EQ(jcEntry<vondrel::pkcs11::vendor::JcGetPinCounter>(module().jcList(), 118)(0, CK_TRUE, &counter),
              CKR_TOKEN_NOT_RECOGNIZED);
}

TEST_F(FaultInjectionTest, CallsAreCountedFromWhenTheSettingIsSeen)
{
    // These five calls come before the setting exists. Were they counted, call 2 would already be
    // past and none of the next three would fail.
    getInfoResults(5);
    directory().addFault("C_GetInfo", CKR_DEVICE_MEMORY, 2);
    EXPECT_EQ(getInfoResults(3), (std::vector<CK_RV>{kOk, kFault, kOk}));
    // A second setting keeps the first one's count.
    directory().addFault("C_GetInfo", CKR_DEVICE_ERROR, 2);
    // The first setting has already counted three calls, so its call 2 is behind it. The new one
    // starts from zero and fires on the second call here, which shows that each setting has its
    // own count.
    EXPECT_EQ(getInfoResults(3), (std::vector<CK_RV>{kOk, CKR_DEVICE_ERROR, kOk}));
}

TEST_F(FaultInjectionTest, RemovedSettingsStopFailing)
{
    // A times value of 0 keeps both faults going without end, so a later CKR_OK can come only from
    // the removal and not from a fault that ran out.
    const std::string id = directory().addFault("C_GetInfo", kFault, 1, 0);
    directory().addFault("C_GetSlotInfo", kFault, 1, 0);
    EXPECT_EQ(getInfo(), kFault);
    directory().removeFault(id);
    EXPECT_EQ(getInfo(), kOk);
    CK_SLOT_INFO info{};
    // Removing by id leaves the other setting in force; clearFaults() then drops it.
    EXPECT_EQ(p11()->C_GetSlotInfo(0, &info), kFault);
    directory().clearFaults();
    EXPECT_EQ(p11()->C_GetSlotInfo(0, &info), kOk);
}

TEST_F(FaultInjectionTest, AnInsertionAtACallGrowsTheSlotListBetweenCountAndFetch)
{
    // The two slots must be in place before the library is initialised. The token "second" is only
    // added to the directory here and sits in no slot until the insertion below.
    finalize();
    LibraryConfig library = Presets::belmoLibrary();
    library.slots = {{0, "Reader 0"}, {1, "Reader 1"}};
    directory().setLibrary(library);
    directory().addToken("second", Presets::jacartaLaser());
    initialize();
    // The arguments after the function are the slot, the token and the number of the call:
    // "second" goes into slot 1 at the second C_GetSlotList.
    directory().insertDuringCall("C_GetSlotList", 1, "second", 2);

    CK_ULONG count = 0;
    ASSERT_EQ(p11()->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
    CK_SLOT_ID slots[2] = {99, 99};
    // count still holds 1 from the first call while the list has grown to two slots. The call
    // therefore reports a buffer that is too small and raises count to 2, although the array
    // itself has room for both.
    EXPECT_EQ(p11()->C_GetSlotList(CK_TRUE, slots, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(directory().tokenInSlot(1), "second");
    // Once only: the calls after it list both slots.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(p11()->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        EXPECT_EQ(count, 2u);
    }

    // Into a slot that is not empty: the call fails and changes nothing.
    directory().insertDuringCall("C_GetInfo", 0, "second");
    EXPECT_EQ(getInfo(), CKR_GENERAL_ERROR);
    EXPECT_EQ(directory().tokenInSlot(0), kToken);
}

TEST_F(FaultInjectionTest, ARemovalAfterACallLetsTheCallSeeTheTokenAndEmptiesTheSlot)
{
    // The numbers are the slot, the call and a delay in milliseconds: the token leaves slot 0
    // after the second C_GetSlotInfo, and that call takes at least 50 ms. The first call must
    // leave the slot alone.
    directory().removeAfterCall("C_GetSlotInfo", 0, 2, 50);
    CK_SLOT_INFO info{};
    ASSERT_EQ(p11()->C_GetSlotInfo(0, &info), CKR_OK);
    EXPECT_EQ(directory().tokenInSlot(0), kToken);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(p11()->C_GetSlotInfo(0, &info), CKR_OK);
    // The flags were filled in before the removal, so this call still reports the token although
    // the slot is empty by the time it returns. The third call is the first to report it missing.
    EXPECT_NE(info.flags & CKF_TOKEN_PRESENT, 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    EXPECT_FALSE(directory().tokenInSlot(0));
    ASSERT_EQ(p11()->C_GetSlotInfo(0, &info), CKR_OK);
    EXPECT_EQ(info.flags & CKF_TOKEN_PRESENT, 0u);
}

TEST_F(FaultInjectionTest, InitialisationAndTheWaitCanFail)
{
    // The fixture has already initialised the module, so it must be finalised for C_Initialize to
    // be reached afresh.
    finalize();
    directory().addFault("C_Initialize", CKR_CANT_LOCK);
    EXPECT_EQ(p11()->C_Initialize(nullptr), CKR_CANT_LOCK);
    // The fault covered one call, so this initialisation succeeds and the rest of the test has a
    // running module.
    initialize();
    // Two failures are set because the next two calls pass no flags and would otherwise block
    // until a slot event. The third call uses CKF_DONT_BLOCK, so it returns CKR_NO_EVENT instead
    // of waiting.
    directory().addFault("C_WaitForSlotEvent", CKR_TOKEN_NOT_PRESENT, 1, 2);
    CK_SLOT_ID slot = 0;
    EXPECT_EQ(p11()->C_WaitForSlotEvent(0, &slot, nullptr), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(p11()->C_WaitForSlotEvent(0, &slot, nullptr), CKR_TOKEN_NOT_PRESENT);
    EXPECT_EQ(p11()->C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr), CKR_NO_EVENT);
}

} // namespace
} // namespace TestToken
