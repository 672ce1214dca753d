// Engine sessions, their checked calls and the dealers on SoftHSM2: which
// sessions are taken, when the PKCS#11 session is closed, the lock, and
// signing that leaves no operation pending.
#include "EngineTestSupport.h"
#include "SoftHsmToken.h"

#include "p11/P11Dealers.h"
#include "p11/RandMethod.h"
#include "p11/TokenKeyObjects.h"
#include "base/XtengErrors.h"

#include <openssl/err.h>

#include <gtest/gtest.h>

#include <memory>

namespace enginetest {
namespace {

using namespace vdengine;

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest owns the object and deletes it; the pointer exists only to give the call a place to
// run.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The helpers call the module's function list directly and not through the engine, so they report
// the real state of a session whatever the engine believes about it.
class P11SessionTest : public SoftHsmTokenTest {
protected:
    // The module refuses to describe a handle that has been closed, so success of the call is the
    // answer and the info itself is dropped.
    bool sessionOpen(CK_SESSION_HANDLE handle)
    {
        CK_SESSION_INFO info{};
        return token().functions()->C_GetSessionInfo(handle, &info) == CKR_OK;
    }
    // Opens a second session on the slot of the token's own session. PKCS#11 keeps the login per
    // token and application, so the new session is already logged in. The caller has to close the
    // handle or hand it to an engine session that will.
    CK_SESSION_HANDLE openRaw(CK_FLAGS flags)
    {
        CK_SESSION_INFO info{};
        EXPECT_EQ(token().functions()->C_GetSessionInfo(token().handle(), &info), CKR_OK);
        CK_SESSION_HANDLE handle = 0;
        EXPECT_EQ(token().functions()->C_OpenSession(info.slotID, flags, nullptr, nullptr, &handle), CKR_OK);
        return handle;
    }
};

// Peeks at the oldest entry of the error queue and leaves it there, so a test must clear the queue
// before provoking the next error. An empty queue or an error of another library gives 0.
int lastLibraryReason()
{
    const unsigned long error = ERR_peek_error();
    return ERR_GET_LIB(error) == ERR_XTENG_library() ? ERR_GET_REASON(error) : 0;
}

TEST_F(P11SessionTest, OnlyReadWriteSerialSessionsAreTakenAndRefusalsLeaveTheSessionOpen)
{
    // Flags of 0 leave out CKF_RW_SESSION, which makes the session read-only.
    vondrel::pkcs11::Session readOnly = token().openSession(0);
    // The close flag is 1 on purpose: if the refusal ran the normal release, the session would be
    // closed and the check below would fail. This refusal is reported by null alone, with nothing
    // on the error queue.
    EXPECT_EQ(vd_eng_p11_sess_new(token().functions(), readOnly.getHandle(), 1, nullptr), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u) << drainErrors();
    EXPECT_TRUE(sessionOpen(readOnly.getHandle()));

    // A handle the module does not know: the call's reason.
    EXPECT_EQ(vd_eng_p11_sess_new(token().functions(), 0xdead, 0, nullptr), nullptr);
    EXPECT_EQ(lastLibraryReason(), xteng::pkcs11_session_handle_invalid);
    ERR_clear_error();

    EngineSession taken = token().engineSession();
    ASSERT_NE(taken, nullptr) << drainErrors();
    CK_SESSION_INFO info{};
    ASSERT_EQ(vd_eng_p11_sess_get_session_info(taken.get(), &info), 1);
    // The user state comes from the login made when the token was set up; the engine session wraps
    // that same handle.
    EXPECT_EQ(info.state, static_cast<CK_STATE>(CKS_RW_USER_FUNCTIONS));
}

TEST_F(P11SessionTest, TheCloseFlagClosesThePkcs11SessionWithTheLastReference)
{
    for (const int close : {0, 1}) {
        const CK_SESSION_HANDLE handle = openRaw(CKF_SERIAL_SESSION | CKF_RW_SESSION);
        VD_ENG_P11_SESS* session = vd_eng_p11_sess_new(token().functions(), handle, close, nullptr);
        ASSERT_NE(session, nullptr) << drainErrors();
        // With two references held, the first free must leave the session open for either flag
        // value.
        ASSERT_EQ(vd_eng_p11_sess_up_ref(session), 1);
        vd_eng_p11_sess_free(session);
        EXPECT_TRUE(sessionOpen(handle));
        // A key made over the session holds references of its own.
        const KeyPair pair = token().generateRsa(1024);
        // The pair was made over the token's own session but is usable here, as session objects
        // are visible to all sessions of the application. They live until the session that created
        // them closes.
        Pkey key(vd_eng_new_p11_evp_pkey(session, pair.privateKey, pair.publicKey));
        ASSERT_NE(key, nullptr) << drainErrors();
        // Gives up the test's last reference. From here the key alone keeps the session alive, so
        // resetting the key is what triggers the close when the flag is 1.
        vd_eng_p11_sess_free(session);
        EXPECT_TRUE(sessionOpen(handle));
        key.reset();
        EXPECT_EQ(sessionOpen(handle), close == 0) << "close flag " << close;
        // Without the flag the handle still belongs to the test.
        if (close == 0)
            token().functions()->C_CloseSession(handle);
    }
}

// Serves as the argument of both callbacks: it counts the calls and lets a test make either of
// them fail.
struct LockRecord {
    int locks = 0;
    int unlocks = 0;
    bool failLock = false;
    bool failUnlock = false;
};

// Returns 1 for success and 0 for failure. The call is counted before the outcome is chosen, so
// refused attempts show in the count too.
int recordLock(void* arg)
{
    auto* record = static_cast<LockRecord*>(arg);
    ++record->locks;
    return record->failLock ? 0 : 1;
}

int recordUnlock(void* arg)
{
    auto* record = static_cast<LockRecord*>(arg);
    ++record->unlocks;
    return record->failUnlock ? 0 : 1;
}

TEST_F(P11SessionTest, AnExternalLockIsHeldForEachTokenOperation)
{
    LockRecord record;
    // The lock and its record are declared before the session, so they are destroyed after
    // everything that may still call them.
    const VD_ENG_P11_LOCK lock{&record, recordLock, recordUnlock};
    EngineSession session = token().engineSession(&lock);
    ASSERT_NE(session, nullptr);
    const KeyPair pair = token().generateRsa(1024);
    std::unique_ptr<TokenRsaKeyObject> key(TokenRsaKeyObject::create(session.get(), pair.privateKey));
    ASSERT_NE(key, nullptr) << drainErrors();
    std::unique_ptr<RsaDealer> dealer(RsaDealer::create(session.get()));
    ASSERT_NE(dealer, nullptr);
    EXPECT_EQ(record.locks, 1); // the modulus read
    EXPECT_EQ(record.unlocks, 1);

    const Bytes block(20, 0x5a);
    Bytes signature(128);
    size_t length = signature.size();
    // Starting and finishing the signature happen under one lock: the counters go from 1 to 2, not
    // to 3. Releasing in between would let another user of the session disturb the pending
    // operation.
    ASSERT_EQ(dealer->sign(*key, block.data(), block.size(), signature.data(), &length, PaddingRecord{}), 1)
        << drainErrors();
    EXPECT_EQ(length, 128u);
    EXPECT_EQ(record.locks, 2);
    EXPECT_EQ(record.unlocks, 2);

    // A lock that was not obtained must not be released, so the unlock count stays at 2.
    record.failLock = true;
    EXPECT_EQ(dealer->sign(*key, block.data(), block.size(), signature.data(), &length, PaddingRecord{}), 0);
    EXPECT_EQ(lastLibraryReason(), xteng::mutex_lock_failed);
    EXPECT_EQ(record.unlocks, 2);
    ERR_clear_error();

    // A signature made under a lock that cannot be released is no success.
    record.failLock = false;
    record.failUnlock = true;
    // The length is the buffer's capacity on the way in and the signature's size on the way out,
    // so it is set again before the next call.
    length = signature.size();
    EXPECT_EQ(dealer->sign(*key, block.data(), block.size(), signature.data(), &length, PaddingRecord{}), 0);
    EXPECT_EQ(lastLibraryReason(), xteng::mutex_unlock_failed);
    ERR_clear_error();
}

TEST_F(P11SessionTest, CheckedCallsRaiseTheReasonOfTheReturnValue)
{
    EngineSession session = token().engineSession();
    ASSERT_NE(session, nullptr);
    CK_UTF8CHAR pin[] = {'1', '2', '3', '4', '5', '6'};
    // The token's session is already logged in, so a second login is a dependable way to get a
    // known error.
    EXPECT_EQ(vd_eng_p11_sess_login(session.get(), CKU_USER, pin, sizeof pin), 0);
    EXPECT_EQ(lastLibraryReason(), xteng::pkcs11_user_already_logged_in);
    ERR_clear_error();
    EXPECT_EQ(vd_eng_p11_sess_destroy_object(session.get(), 0x7fffffff), 0);
    EXPECT_EQ(lastLibraryReason(), xteng::pkcs11_object_handle_invalid);
    ERR_clear_error();
    unsigned char random[16] = {};
    EXPECT_EQ(vd_eng_p11_sess_generate_random(session.get(), random, sizeof random), 1);
    // A null session is refused with OpenSSL's general reason, yet raised under the engine's
    // library number; otherwise the helper would return 0.
    EXPECT_EQ(vd_eng_p11_sess_logout(nullptr), 0);
    EXPECT_EQ(lastLibraryReason(), ERR_R_PASSED_NULL_PARAMETER);
    ERR_clear_error();
}

// The length query, a buffer too small and the real call, for a dealer's
// signing or decryption: after each the session is free for the next one.
class PendingOperations : public P11SessionTest {
protected:
    // The base class runs first because it provides the token. A failed assertion here keeps the
    // test body from running, so the tests can use the members unchecked.
    void SetUp() override
    {
        P11SessionTest::SetUp();
        session_ = token().engineSession();
        ASSERT_NE(session_, nullptr);
        pair_ = token().generateRsa(2048);
        key_ = TokenRsaKeyObject::create(session_.get(), pair_.privateKey);
        dealer_ = RsaDealer::create(session_.get());
        ASSERT_TRUE(key_ && dealer_) << drainErrors();
    }

    // Nothing pending: a new signing operation can start.
    void expectNoOperationActive()
    {
        CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
        // A session holds one signing operation at a time, so this start fails with
        // CKR_OPERATION_ACTIVE if the dealer left one behind. It uses the same handle as session_,
        // and the C_Sign below ends the operation it starts.
        ASSERT_EQ(token().functions()->C_SignInit(token().handle(), &mechanism, pair_.privateKey), CKR_OK);
        unsigned char block[20] = {};
        unsigned char signature[256];
        CK_ULONG length = sizeof signature;
        EXPECT_EQ(token().functions()->C_Sign(token().handle(), block, sizeof block, signature, &length), CKR_OK);
    }

    // Members are destroyed in reverse order, so the dealer and the key go before the session they
    // were created over.
    EngineSession session_;
    KeyPair pair_;
    std::unique_ptr<TokenRsaKeyObject> key_;
    std::unique_ptr<RsaDealer> dealer_;
};

TEST_F(PendingOperations, ALengthQueryThenTheRealCallLeaveNoOperationActive)
{
    const Bytes block(32, 0x11);
    size_t length = 0;
    // In PKCS#11 a length query with a null output leaves the operation active. The dealer has to
    // end it itself, or the real call below could not start.
    ASSERT_EQ(dealer_->sign(*key_, block.data(), block.size(), nullptr, &length, PaddingRecord{}), 1)
        << drainErrors();
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(ERR_peek_error(), 0u) << drainErrors();
    Bytes signature(length);
    ASSERT_EQ(dealer_->sign(*key_, block.data(), block.size(), signature.data(), &length, PaddingRecord{}), 1)
        << drainErrors();
    EXPECT_EQ(length, 256u);
    expectNoOperationActive();
}

TEST_F(PendingOperations, ABufferTooSmallGivesItsReasonFirstAndEndsTheOperation)
{
    const Bytes block(32, 0x22);
    // One byte less than the 256 that a 2048-bit key produces.
    Bytes signature(255);
    size_t length = signature.size();
    ASSERT_EQ(dealer_->sign(*key_, block.data(), block.size(), signature.data(), &length, PaddingRecord{}), 0);
    EXPECT_EQ(lastLibraryReason(), xteng::pkcs11_buffer_too_small);
    // Removes the one expected error so that the next check sees anything queued behind it.
    ERR_get_error();
    EXPECT_EQ(ERR_peek_error(), 0u) << "the ending call's error stays on the queue: " << drainErrors();
    expectNoOperationActive();

    // Decryption follows the same rule.
    length = 0;
    const Bytes cipher(256, 0x01);
    // Only the length is asked for, so the content of the cipher block does not matter.
    EXPECT_EQ(dealer_->decrypt(*key_, cipher.data(), cipher.size(), nullptr, &length, PaddingRecord{3}), 1)
        << drainErrors();
    expectNoOperationActive();
}

TEST_F(PendingOperations, PaddingsWithoutAMechanismAreRefused)
{
    CK_MECHANISM mechanism{};
    const CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
    // The mapping is static and needs no token. The parameter block is three CK_ULONG fields of 8
    // bytes each, which gives the 24 checked below.
    EXPECT_EQ(RsaDealer::mechanism(PaddingRecord{RSA_PKCS1_PSS_PADDING, nullptr, &pss}, mechanism), 1);
    EXPECT_EQ(mechanism.mechanism, static_cast<CK_MECHANISM_TYPE>(CKM_RSA_PKCS_PSS));
    EXPECT_EQ(mechanism.ulParameterLen, 24u);
    const Bytes block(32, 0x33);
    Bytes signature(256);
    size_t length = signature.size();
    // This padding has no mechanism; the refusal must also leave the session free, which the last
    // call checks.
    EXPECT_EQ(dealer_->sign(*key_, block.data(), block.size(), signature.data(), &length, PaddingRecord{5}), 0);
    EXPECT_EQ(lastLibraryReason(), xteng::pkcs11_mechanism_invalid);
    ERR_clear_error();
    expectNoOperationActive();
}

TEST_F(P11SessionTest, TheRandomSessionGivesTheTokensBytes)
{
    const RAND_METHOD* method = vd_eng_rand_method();
    // The random source is shared by the whole process, so it is cleared first; an earlier test
    // could have left one set.
    ASSERT_EQ(vd_eng_rand_set_source(nullptr), 1);
    unsigned char bytes[32] = {};
    EXPECT_EQ(method->bytes(bytes, sizeof bytes), 0);
    EXPECT_EQ(lastLibraryReason(), xteng::session_not_set);
    ERR_clear_error();

    // The random state takes over the caller's reference.
    VD_ENG_P11_SESS* session = vd_eng_p11_sess_new(token().functions(), token().handle(), 0, nullptr);
    ASSERT_NE(session, nullptr);
    // After success the reference belongs to the random state, so the test does not free the
    // session.
    ASSERT_EQ(vd_eng_rand_set_session(session), 1);
    unsigned char second[32] = {};
    EXPECT_EQ(method->bytes(bytes, sizeof bytes), 1) << drainErrors();
    EXPECT_EQ(method->bytes(second, sizeof second), 1);
    // Two draws of 32 random bytes practically never match, while buffers left at zero would.
    EXPECT_NE(Bytes(bytes, bytes + 32), Bytes(second, second + 32));
    // Clears the source again so that later tests do not draw from this session.
    EXPECT_EQ(vd_eng_rand_set_source(nullptr), 1);
}

} // namespace
} // namespace enginetest
