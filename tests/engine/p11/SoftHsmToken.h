// A SoftHSM2 token of its own for a test program (private configuration
// and token directory), reached through the token library: a logged-in
// read/write session, key pairs generated on it, and the engine sessions
// the tests wrap around its PKCS#11 sessions.
#pragma once

#include "TempDir.h"

#include "pkcs11/Pkcs11.h"
#include "pkcs11/Session.h"
#include "vd_engine_p11.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

struct KeyPair {
    CK_OBJECT_HANDLE privateKey = 0;
    CK_OBJECT_HANDLE publicKey = 0;
};

struct EngineSessionFree {
    void operator()(VD_ENG_P11_SESS* session) const { vd_eng_p11_sess_free(session); }
};
using EngineSession = std::unique_ptr<VD_ENG_P11_SESS, EngineSessionFree>;

class SoftHsmToken {
public:
    static constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";
    static constexpr const char* kUserPin = "123456";

    SoftHsmToken();
    ~SoftHsmToken();

    CK_FUNCTION_LIST_PTR functions() const { return module_->getFunctionList(); }
    vondrel::pkcs11::Session& session() { return *session_; }
    CK_SESSION_HANDLE handle() const { return session_->getHandle(); }
    // Another session on the token (flags: CKF_RW_SESSION or 0).
    vondrel::pkcs11::Session openSession(CK_FLAGS flags);

    // Session key pairs (CKA_TOKEN false) through the token library.
    KeyPair generateRsa(unsigned long bits = 2048);
    KeyPair generateEc(); // prime256v1

    // The handles of the session's visible objects of a class.
    std::vector<CK_OBJECT_HANDLE> objectsOfClass(CK_OBJECT_CLASS objectClass);

    // An engine session over the logged-in session.
    EngineSession engineSession(const VD_ENG_P11_LOCK* lock = nullptr);

private:
    KestrixTest::TempDir dir_;
    std::unique_ptr<vondrel::pkcs11::Pkcs11> module_;
    std::optional<vondrel::pkcs11::Session> session_;
    CK_SLOT_ID slot_ = 0;
};

// One SoftHSM2 token per test suite, with a clean error queue per test.
class SoftHsmTokenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { token_ = std::make_unique<SoftHsmToken>(); }
    static void TearDownTestSuite() { token_.reset(); }
    void SetUp() override { ERR_clear_error(); }

    static SoftHsmToken& token() { return *token_; }

private:
    static inline std::unique_ptr<SoftHsmToken> token_;
};

} // namespace enginetest
