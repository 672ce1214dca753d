// PINs behave as on a real token: wrong ones count down and lock, the counts
// show in the token flags and in both vendors' records at their offsets,
// the SO unblocks, new PINs meet the token's rules.
#include <algorithm>

#include <sys/wait.h>
#include <unistd.h>

#include "ModuleFixture.h"

namespace TestToken {
namespace {

using Presets::kDefaultSoPin;
using Presets::kDefaultUserPin;
using vondrel::pkcs11::JcGostPinInfo;
using vondrel::pkcs11::JcPinCounter;
namespace vendor = vondrel::pkcs11::vendor;

// The helpers return the module's codes unchanged, so tests can expect refusals as well as
// successes. The vendor records are fetched as plain bytes because the tests check fixed offsets
// in them, independently of how the structs name their fields.
class PinTest : public ModuleFixture {
protected:
    // The PINs are taken by value because PKCS #11 wants pointers to non-const characters; each
    // call gets its own writable copy. Lengths are passed explicitly and do not count the
    // terminator.
    CK_RV setPin(CK_SESSION_HANDLE session, std::string oldPin, std::string newPin)
    {
        return p11()->C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(oldPin.data()), oldPin.size(),
                               reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()), newPin.size());
    }

    CK_RV initPin(CK_SESSION_HANDLE session, std::string pin)
    {
        return p11()->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
    }

    // The records of the other vendor's entries as raw bytes, each filled
    // with 0xEE before the call.
    std::vector<CK_BYTE> jcGostRecord()
    {
        std::vector<CK_BYTE> record(sizeof(JcGostPinInfo), 0xEE);
        auto get = jcEntry<vendor::JcGetGostPinInfo>(module().jcList(), vendor::kJcGetGostPinInfo);
        EXPECT_EQ(get(0, reinterpret_cast<JcGostPinInfo*>(record.data())), CKR_OK);
        return record;
    }

    // True asks for the user PIN's counter, false for the SO's.
    std::vector<CK_BYTE> jcPinCounterRecord(bool user)
    {
        std::vector<CK_BYTE> record(sizeof(JcPinCounter), 0xEE);
        auto get = jcEntry<vendor::JcGetPinCounter>(module().jcList(), vendor::kJcGetPinCounter);
        EXPECT_EQ(get(0, user ? CK_TRUE : CK_FALSE, reinterpret_cast<JcPinCounter*>(record.data())), CKR_OK);
        return record;
    }

    // The first word holds the attempts still left, not the failures so far.
    CK_ULONG jcPinCounter(bool user) { return wordAt(jcPinCounterRecord(user), 0); }
};

// With a limit of 3, the attempts left go 3, 2, 1, 0, and after each wrong PIN the token flags
// move on in step: count low, final try, locked. The SO has a different limit, 5, so a mix-up of
// the two counters would show.
TEST_F(PinTest, WrongUserPinsCountDownAndLockWhereTheCallersReadThem)
{
    TokenState token = Presets::vondrelQuill3();
    token.user.maxRetries = 3;
    token.so.maxRetries = 5;
    start(token);
    const CK_SESSION_HANDLE session = openSession();

    // In this record, the word at offset 104 is the user's attempts left and the one at 88 the
    // SO's. The record is fetched again after each login, since a copy taken earlier does not
    // follow the count.
    auto record = extendedInfoBytes();
    EXPECT_EQ(wordAt(record, 0), 256u);
    EXPECT_EQ(wordAt(record, 104), 3u);
    EXPECT_EQ(wordAt(record, 88), 5u);
    EXPECT_EQ(wordAt(record, 208), 1u);

    EXPECT_EQ(login(session, CKU_USER, "00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 2u);
    EXPECT_NE(tokenInfo().flags & CKF_USER_PIN_COUNT_LOW, 0u);
    EXPECT_EQ(login(session, CKU_USER, "00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 1u);
    EXPECT_NE(tokenInfo().flags & CKF_USER_PIN_FINAL_TRY, 0u);
    EXPECT_EQ(login(session, CKU_USER, "00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 0u);
    EXPECT_NE(tokenInfo().flags & CKF_USER_PIN_LOCKED, 0u);
    // Locked: even the right PIN is refused, and the SO's count is untouched.
    EXPECT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_PIN_LOCKED);
    EXPECT_EQ(wordAt(extendedInfoBytes(), 88), 5u);
}

TEST_F(PinTest, CorrectLoginResetsTheCount)
{
    start();
    const CK_SESSION_HANDLE session = openSession();
    // One failure first, so that the reset has something to undo: the count is below its full 10
    // until the correct login restores it.
    EXPECT_EQ(login(session, CKU_USER, "00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_OK);
    EXPECT_EQ(sessionState(session), CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 10u);
    EXPECT_EQ(tokenInfo().flags & CKF_USER_PIN_COUNT_LOW, 0u);
    // Login state belongs to the token and not to a single attempt, so even correct PINs are
    // refused while the user is logged in. The two codes tell the same user apart from the other
    // one.
    EXPECT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_USER_ALREADY_LOGGED_IN);
    EXPECT_EQ(login(session, CKU_SO, kDefaultSoPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    EXPECT_EQ(p11()->C_Logout(session), CKR_OK);
    EXPECT_EQ(sessionState(session), CKS_RW_PUBLIC_SESSION);
    EXPECT_EQ(p11()->C_Logout(session), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(PinTest, WrongSoPinsLockTheSo)
{
    TokenState token = Presets::vondrelPebble();
    token.so.maxRetries = 2;
    start(token);
    const CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(login(session, CKU_SO, "00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(wordAt(extendedInfoBytes(), 88), 1u);
    EXPECT_EQ(login(session, CKU_SO, "00000000"), CKR_PIN_INCORRECT);
    // The limit of 2 is used up by the two failures above, so the correct PIN no longer helps.
    EXPECT_EQ(login(session, CKU_SO, kDefaultSoPin), CKR_PIN_LOCKED);
    EXPECT_NE(tokenInfo().flags & CKF_SO_PIN_LOCKED, 0u);
    // The user's attempts are counted separately and stay at the full 10.
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 10u);
}

TEST_F(PinTest, SoLoginNeedsReadWriteSessions)
{
    start();
    const CK_SESSION_HANDLE readOnly = openSession(0, false);
    const CK_SESSION_HANDLE readWrite = openSession(0, true);
    // The login goes through a read-write session, but any read-only session open on the token
    // bars it, because the SO has no read-only state. Closing that session is enough to let the
    // same login through.
    EXPECT_EQ(login(readWrite, CKU_SO, kDefaultSoPin), CKR_SESSION_READ_ONLY_EXISTS);
    ASSERT_EQ(p11()->C_CloseSession(readOnly), CKR_OK);
    EXPECT_EQ(login(readWrite, CKU_SO, kDefaultSoPin), CKR_OK);
    EXPECT_EQ(sessionState(readWrite), CKS_RW_SO_FUNCTIONS);
    CK_SESSION_HANDLE another = 0;
    // The rule holds in the other direction too: while the SO is logged in, a read-only session
    // cannot be opened.
    EXPECT_EQ(p11()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &another),
              CKR_SESSION_READ_WRITE_SO_EXISTS);
}

TEST_F(PinTest, InitPinByTheSoAsksTheUserToChangeIt)
{
    start();
    const CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(initPin(session, "11223344"), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(session, CKU_SO, kDefaultSoPin), CKR_OK);
    ASSERT_EQ(initPin(session, "11223344"), CKR_OK);
    // The SO knows the PIN just set, so the token asks the user to replace it. The flag goes away
    // below once the user makes the change, not when the user merely logs in.
    EXPECT_NE(tokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED, 0u);
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);

    // The PIN the SO set has replaced the default one, so the default now counts as a wrong
    // attempt.
    EXPECT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_PIN_INCORRECT);
    ASSERT_EQ(login(session, CKU_USER, "11223344"), CKR_OK);
    ASSERT_EQ(setPin(session, "11223344", "55667788"), CKR_OK);
    EXPECT_EQ(tokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED, 0u);
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    EXPECT_EQ(login(session, CKU_USER, "55667788"), CKR_OK);
}

// A token that takes every new user PIN for an initial one keeps asking.
TEST_F(PinTest, AUserPinThatStaysInitialKeepsTheFlagAfterAChange)
{
    TokenState token = Presets::vondrelQuill3();
    token.userPinStaysInitial = true;
    // The flag is raised from the start, so the check after the change shows that it was kept.
    token.user.toBeChanged = true;
    start(token);
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_OK);
    ASSERT_EQ(setPin(session, kDefaultUserPin, "55667788"), CKR_OK);
    EXPECT_NE(tokenInfo().flags & CKF_USER_PIN_TO_BE_CHANGED, 0u);
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    // The change itself took effect; the token just goes on asking for another.
    EXPECT_EQ(login(session, CKU_USER, "55667788"), CKR_OK);
}

TEST_F(PinTest, AnUninitialisedUserPinCannotLogIn)
{
    TokenState token = Presets::vondrelQuill3();
    token.user.initialized = false;
    start(token);
    EXPECT_EQ(tokenInfo().flags & CKF_USER_PIN_INITIALIZED, 0u);
    // The PIN is the preset's usual one, so the refusal comes from the missing initialisation and
    // has its own code, distinct from a wrong PIN.
    EXPECT_EQ(login(openSession(), CKU_USER, kDefaultUserPin), CKR_USER_PIN_NOT_INITIALIZED);
}

TEST_F(PinTest, SetPinChecksTheOldPinAndCountsItsFailures)
{
    start();
    const CK_SESSION_HANDLE session = openSession();
    // Nobody is logged in here, and the old PIN is then checked as the user's. A wrong one costs
    // an attempt just as a failed login does, taking the count from 10 to 9.
    EXPECT_EQ(setPin(session, "00000000", "99887766"), CKR_PIN_INCORRECT);
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 9u);
    const CK_SESSION_HANDLE readOnly = openSession(0, false);
    // The old PIN is correct this time, so the session's kind is the sole reason for the refusal.
    EXPECT_EQ(setPin(readOnly, kDefaultUserPin, "99887766"), CKR_SESSION_READ_ONLY);
    // This must come before the SO login, which is refused while a read-only session is open.
    ASSERT_EQ(p11()->C_CloseSession(readOnly), CKR_OK);
    // The SO changes the SO PIN.
    ASSERT_EQ(login(session, CKU_SO, kDefaultSoPin), CKR_OK);
    ASSERT_EQ(setPin(session, kDefaultSoPin, "13572468"), CKR_OK);
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    EXPECT_EQ(login(session, CKU_SO, "13572468"), CKR_OK);
}

TEST_F(PinTest, MakersUnblockEntryNeedsTheSoAndRestoresTheAttempts)
{
    TokenState token = Presets::vondrelQuill2();
    // As many failures as the limit allows means the user PIN is locked from the start, without
    // having to enter wrong PINs first.
    token.user.failedAttempts = token.user.maxRetries;
    start(token);
    const CK_SESSION_HANDLE session = openSession();
    auto unblock =
        extendedEntry<vendor::ExtendedSessionFunction>(module().extendedList(), vendor::kExtendedSessionFunction);
    // The entry takes just a session and no PIN, so its right to act comes from the SO being
    // logged in on the token.
    EXPECT_EQ(unblock(session), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(session, CKU_SO, kDefaultSoPin), CKR_OK);
    ASSERT_EQ(unblock(session), CKR_OK);
    // Unblocking restores the attempts but leaves the PIN as it was, so the default user PIN works
    // again below.
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 10u);
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    EXPECT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_OK);
}

TEST_F(PinTest, OtherVendorsRecordsShowTheCountsAndItsEntryUnblocks)
{
    TokenState token = Presets::jacartaLaser();
    // The limits differ from each other and from the number of failures made, so each expected
    // value can come from one source alone: 5 less 2 failures leaves 3 for the user, and the SO
    // keeps 4.
    token.user.maxRetries = 5;
    token.so.maxRetries = 4;
    start(token, Presets::aladdinLibrary());
    const CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(login(session, CKU_USER, "00000000"), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(session, CKU_USER, "00000000"), CKR_PIN_INCORRECT);

    EXPECT_EQ(jcPinCounter(true), 3u);
    EXPECT_EQ(jcPinCounter(false), 4u);
    const auto record = jcGostRecord();
    // This record counts the other way round from the counter record: offset 108 holds the user's
    // limit, 5, and offset 116 the failures so far, 2, where the counter shows 3 left.
    EXPECT_EQ(wordAt(record, 108), 5u);
    EXPECT_EQ(wordAt(record, 116), 2u);
    // Only the counters callers read are written: a record just long enough
    // for them is never overrun.
    const auto untouched = [](const std::vector<CK_BYTE>& bytes, std::size_t from, std::size_t to) {
        // The range includes from and excludes to. With words of 8 bytes at 108 and 116, the
        // written part of the first record ends at 124; in the counter record it is the first 8
        // bytes.
        return std::all_of(bytes.begin() + from, bytes.begin() + to, [](CK_BYTE b) { return b == 0xEE; });
    };
    EXPECT_TRUE(untouched(record, 0, 108));
    EXPECT_TRUE(untouched(record, 124, record.size()));
    const auto counter = jcPinCounterRecord(true);
    EXPECT_TRUE(untouched(counter, 8, counter.size()));

    auto unblock = jcEntry<vendor::JcSlotFunction>(module().jcList(), vendor::kJcSlotFunction);
    // This entry is given a slot and no session, yet it still depends on the SO being logged in to
    // the token there.
    EXPECT_EQ(unblock(0), CKR_USER_NOT_LOGGED_IN);
    ASSERT_EQ(login(session, CKU_SO, kDefaultSoPin), CKR_OK);
    ASSERT_EQ(unblock(0), CKR_OK);
    EXPECT_EQ(jcPinCounter(true), 5u);
}

TEST_F(PinTest, CountsAreSharedByEveryProcess)
{
    start();
    // The child inherits the module already loaded and initialised, including its open sessions,
    // which is why it finalizes and initializes before doing anything else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process, whose module starts afresh from the files.
        CK_FUNCTION_LIST* other = p11();
        CK_SESSION_HANDLE session = 0;
        std::string wrong = "00000000";
        // The steps are joined so that the first failure ends the chain, and the outcome travels
        // back as the exit code, because a test assertion failing in the child would not reach the
        // parent. Leaving through _exit skips the exit handlers copied from the parent.
        const bool ok = other->C_Finalize(nullptr) == CKR_OK && other->C_Initialize(nullptr) == CKR_OK
            && other->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK
            && other->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(wrong.data()), wrong.size())
                == CKR_PIN_INCORRECT;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting first makes sure the child's failed login has been recorded before the parent reads
    // the counts.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The parent has not restarted its module, so seeing 9 of 10 means it picks up the other
    // process's failure while running.
    EXPECT_EQ(wordAt(extendedInfoBytes(), 104), 9u);
    EXPECT_EQ(directory().token(kToken).user.failedAttempts, 1u);
}

// The name becomes the last part of the test's name, so it must be unique among the cases and use
// only letters and digits.
struct NewPinCase {
    const char* name;
    const char* newPin;
    CK_RV expected;
};

class NewPinRulesTest : public PinTest, public ::testing::WithParamInterface<NewPinCase> {};

TEST_P(NewPinRulesTest, ChangedPinMeetsTheTokensRules)
{
    TokenState token = Presets::vondrelQuill3();
    // The token's limits, 6 to 12, and the policy's minimum, 8, differ on purpose: 7 characters
    // satisfy the token but not the policy, so the two refusals can be told apart by their codes.
    token.minPinLength = 6;
    token.maxPinLength = 12;
    token.rejectWeakPins = true;
    Presets::PinPolicyRules policy;
    policy.minLength = 8;
    // After the four changes below, depth 3 covers "z5x4c3v2", "q9w8e7r6" and "a1b2c3d4". The
    // older "p0o9i8u7" has dropped out and may be used again.
    policy.historyDepth = 3;
    policy.digitRequired = true;
    token.addObject(Presets::pinPolicyObject(policy));
    start(token);
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_OK);
    // The history: the current PIN and the two before it.
    ASSERT_EQ(setPin(session, kDefaultUserPin, "p0o9i8u7"), CKR_OK);
    ASSERT_EQ(setPin(session, "p0o9i8u7", "a1b2c3d4"), CKR_OK);
    ASSERT_EQ(setPin(session, "a1b2c3d4", "q9w8e7r6"), CKR_OK);
    ASSERT_EQ(setPin(session, "q9w8e7r6", "z5x4c3v2"), CKR_OK);

    // The old PIN is correct in each case, so a refusal can only be about the new one.
    EXPECT_EQ(setPin(session, "z5x4c3v2", GetParam().newPin), GetParam().expected);
    // A refusal changes nothing; an acceptance makes the new PIN the one.
    const char* now = GetParam().expected == CKR_OK ? GetParam().newPin : "z5x4c3v2";
    ASSERT_EQ(p11()->C_Logout(session), CKR_OK);
    EXPECT_EQ(login(session, CKU_USER, now), CKR_OK);
}

// Most refused PINs break one rule and keep the others: the weak ones are 8 characters long,
// contain digits and were not used before. The 5-character PIN breaks both minimums, and the
// expected code shows that the token's own range is reported ahead of the policy.
INSTANTIATE_TEST_SUITE_P(
    Rules, NewPinRulesTest,
    ::testing::Values(NewPinCase{"Accepted", "m3n4b5v6", CKR_OK},
                      NewPinCase{"BelowTokenMinimum", "a1b2c", CKR_PIN_LEN_RANGE},
                      NewPinCase{"AboveTokenMaximum", "a1b2c3d4e5f6g", CKR_PIN_LEN_RANGE},
                      // The vendor codes by value: a header may define them wrongly.
                      NewPinCase{"BelowPolicyMinimum", "a1b2c3d", 0x8000000A},
                      NewPinCase{"WithoutRequiredDigit", "abcdefgx", 0x8000000A},
                      NewPinCase{"CurrentPin", "z5x4c3v2", 0x8000000B},
                      NewPinCase{"WithinHistory", "a1b2c3d4", 0x8000000B},
                      NewPinCase{"BeyondHistory", "p0o9i8u7", CKR_OK},
                      NewPinCase{"WeakRun", "23456789", 0x1B8},
                      NewPinCase{"WeakRepeat", "77777777", 0x1B8}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace TestToken
