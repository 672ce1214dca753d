// Control command rand_token over the test token module: it opens a
// read/write session on the first token the URI leaves and installs it as
// the random session, so that the random method asks that token for every
// request (and mixes its bytes with the kernel's); only token attributes
// may narrow the choice.
#include "EngineTestSupport.h"
#include "p11/RandMethod.h"
#include "StandaloneTestToken.h"
#include "base/XtengErrors.h"

#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <string>

namespace enginetest {
namespace {

using namespace vdengine;

int xteng()
{
    return ERR_XTENG_library();
}

class StandaloneRandToken : public StandaloneOnTestToken {
protected:
    StandaloneRandToken()
    {
        addToken("first");
        addToken("second");
    }
    // The random method as the ENGINE hands it out once enable_rand is on.
    int randomBytes()
    {
        const RAND_METHOD* method = ENGINE_get_RAND(engine_.get());
        unsigned char bytes[32] = {};
        return method != nullptr ? method->bytes(bytes, sizeof bytes) : -1;
    }
};

TEST_F(StandaloneRandToken, InstallsTheNamedTokensSessionAsTheRandomSession)
{
    directory_.insert(0, "first");
    directory_.insert(1, "second");
    load();
    ASSERT_EQ(engine_.command("enable_rand", "yes"), 1);
    EXPECT_EQ(randomBytes(), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::session_not_set);

    ASSERT_EQ(engine_.command("rand_token", "pkcs11:token=second"), 1) << drainErrors();
    EXPECT_EQ(randomBytes(), 1) << drainErrors();
    // The token is asked for every request.
    const std::string fault = directory_.addFault("C_GenerateRandom", CKR_DEVICE_ERROR);
    EXPECT_EQ(randomBytes(), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_device_error);
    directory_.removeFault(fault);
    // And it is the second token: the first may go.
    directory_.remove(0);
    EXPECT_EQ(randomBytes(), 1) << drainErrors();
    directory_.remove(1);
    EXPECT_EQ(randomBytes(), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_device_removed);
}

TEST_F(StandaloneRandToken, ABareUriTakesTheFirstTokenAndALaterCommandReplacesIt)
{
    directory_.insert(0, "first");
    directory_.insert(1, "second");
    load();
    ASSERT_EQ(engine_.command("enable_rand", "yes"), 1);
    ASSERT_EQ(engine_.command("rand_token", "pkcs11:"), 1) << drainErrors();
    directory_.remove(1);
    EXPECT_EQ(randomBytes(), 1) << drainErrors();

    directory_.insert(1, "second");
    ASSERT_EQ(engine_.command("rand_token", "pkcs11:serial=0000000000000001;token=second"), 1) << drainErrors();
    directory_.remove(0);
    EXPECT_EQ(randomBytes(), 1) << drainErrors();
}

// A token whose generator answers the same bytes every time, as the
// crypto library's random source: the bytes still differ from draw to
// draw, and two GOST signatures of one digest do not share their nonce,
// which would give the private key away.
TEST_F(StandaloneRandToken, ARepeatingTokenRepeatsNoDrawAndNoSignatureNonce)
{
    TestToken::TokenState repeating;
    repeating.repeatRandom = true;
    addToken("repeating", repeating);
    directory_.insert(0, "repeating");
    load();
    ASSERT_EQ(engine_.command("enable_rand", "yes"), 1);
    ASSERT_EQ(engine_.command("rand_token", "pkcs11:token=repeating"), 1) << drainErrors();
    engine_.initAsDefault();
    ASSERT_EQ(RAND_set_rand_engine(engine_.get()), 1) << drainErrors();
    struct DefaultRandom {
        ~DefaultRandom() { RAND_set_rand_method(nullptr); }
    } restore;
    ASSERT_EQ(RAND_get_rand_method(), vd_eng_rand_method());

    Bytes first(32);
    Bytes second(32);
    ASSERT_EQ(RAND_bytes(first.data(), 32), 1) << drainErrors();
    ASSERT_EQ(RAND_bytes(second.data(), 32), 1) << drainErrors();
    EXPECT_NE(first, second);

    const Pkey key = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    ASSERT_NE(key, nullptr) << drainErrors();
    const Bytes digest(32, 0x5c);
    Bytes rs[2];
    for (Bytes& signature : rs) {
        const PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
        ASSERT_GT(EVP_PKEY_sign_init(ctx.get()), 0) << drainErrors();
        size_t length = 64;
        signature.resize(length);
        ASSERT_EQ(EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()), 1)
            << drainErrors();
        ASSERT_EQ(length, 64u);
    }
    // s || r: r is the nonce point's coordinate.
    EXPECT_NE(Bytes(rs[0].begin() + 32, rs[0].end()), Bytes(rs[1].begin() + 32, rs[1].end()));

    // The token is still asked; its failure is the request's.
    const std::string fault = directory_.addFault("C_GenerateRandom", CKR_DEVICE_ERROR);
    EXPECT_EQ(RAND_bytes(first.data(), 32), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_device_error);
    directory_.removeFault(fault);
}

TEST_F(StandaloneRandToken, RefusesKeyAttributesAndUrisThatLeaveNoToken)
{
    directory_.insert(0, "first");
    load();
    struct Case {
        const char* uri;
        int reason;
    };
    for (const Case& refused : {Case{"pkcs11:id=%01", xteng::unsupported_attr_type},
                                Case{"pkcs11:token=first;object=key", xteng::unsupported_attr_type},
                                Case{"pkcs11:token=first?pin-value=12345678", xteng::unsupported_attr_type},
                                Case{"pkcs11:type=private", xteng::unsupported_attr_type},
                                Case{"pkcs11:token=second", xteng::could_not_find_token},
                                Case{"pkcs11:token=first%", xteng::wrong_uri},
                                Case{"pkcs12:token=first", xteng::wrong_uri}}) {
        EXPECT_EQ(engine_.command("rand_token", refused.uri), 0) << refused.uri;
        EXPECT_EQ(firstReason(xteng()), refused.reason) << refused.uri;
    }
    ASSERT_EQ(engine_.command("enable_rand", "yes"), 1);
    EXPECT_EQ(randomBytes(), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::session_not_set);

    directory_.remove(0);
    EXPECT_EQ(engine_.command("rand_token", "pkcs11:"), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::could_not_find_token);
}

TEST_F(StandaloneRandToken, AFailedSessionOpeningInstallsNothing)
{
    directory_.insert(0, "first");
    load();
    directory_.addFault("C_OpenSession", CKR_SESSION_COUNT);
    EXPECT_EQ(engine_.command("rand_token", "pkcs11:"), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_session_count);
    // The session is read/write, which a write-protected token refuses.
    directory_.updateToken("first", [](TestToken::TokenState& token) { token.writeProtected = true; });
    EXPECT_EQ(engine_.command("rand_token", "pkcs11:"), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_token_write_protected);
    ASSERT_EQ(engine_.command("enable_rand", "yes"), 1);
    EXPECT_EQ(randomBytes(), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::session_not_set);
}

} // namespace
} // namespace enginetest
