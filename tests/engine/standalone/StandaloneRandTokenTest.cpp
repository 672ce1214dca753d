// Control command rand_token over the test token module: it opens a
// read/write session on the first token the URI leaves and installs it as
// the random session, so that the random method's bytes come from that
// token; only token attributes may narrow the choice.
#include "EngineTestSupport.h"
#include "p11/RandMethod.h"
#include "StandaloneTestToken.h"
#include "base/XtengErrors.h"

#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"

#include <gtest/gtest.h>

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
