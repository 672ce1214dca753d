// Loading key pairs by "pkcs11:" URI from SoftHSM2 through a dynamically
// bound engine: the token and objects the URI names, the PIN from the URI,
// a PIN file or the caller's UI method, and the refusals on the way. The
// keys sign on the token; the public halves that pkcs11-tool reads verify.
#include "EngineTestSupport.h"
#include "StandaloneTestSupport.h"
#include "base/XtengErrors.h"
#include "standalone/StandaloneModule.h"

#include <openssl/evp.h>
#include <openssl/ui.h>
#include <p11-kit/pkcs11.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {
namespace {



constexpr const char* kPin = "1234";
// A PIN with a line feed of its own: only a PIN file gives it whole.
constexpr const char* kLineFeedPin = "4321\n";

int xteng()
{
    return ERR_XTENG_library();
}

// The reasons of the engine's library on the queue, oldest first; empties it.
std::vector<int> reasons()
{
    std::vector<int> found;
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0)
        if (ERR_GET_LIB(code) == xteng())
            found.push_back(ERR_GET_REASON(code));
    return found;
}

// What the UI method saw and answered.
struct Prompted {
    int calls = 0;
    std::string prompt;
    int flags = 0;
    void* userData = nullptr;
    const char* answer = kPin;
};
Prompted prompted;

int answerPrompt(UI* ui, UI_STRING* string)
{
    if (UI_get_string_type(string) != UIT_PROMPT)
        return 1;
    ++prompted.calls;
    prompted.prompt = UI_get0_output_string(string);
    prompted.flags = UI_get_input_flags(string);
    prompted.userData = UI_get0_user_data(ui);
    if (prompted.answer == nullptr)
        return -1;
    return UI_set_result(ui, string, prompted.answer) == 0 ? 1 : -1;
}

class StandaloneKeyLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        softHsm_ = std::make_unique<SoftHsm>();
        softHsm_->addToken("My Token", kPin);
        softHsm_->generateKeyPair("My Token", kPin, "rsa:2048", "0102", "rsa key");
        softHsm_->generateKeyPair("My Token", kPin, "EC:prime256v1", "03", "ec key");
        softHsm_->generateKeyPair("My Token", kPin, "rsa:2048", "04", "lonely key");
        softHsm_->deleteObject("My Token", kPin, "pubkey", "04");
        softHsm_->addToken("second", kLineFeedPin);
        softHsm_->generateKeyPair("second", kLineFeedPin, "rsa:2048", "0102", "rsa key");
        rsaPublic_ = softHsm_->publicKeyPem("My Token", "0102");
        ecPublic_ = softHsm_->publicKeyPem("My Token", "03");
    }
    static void TearDownTestSuite() { softHsm_.reset(); }

    void SetUp() override
    {
        prompted = Prompted{};
        method_.reset(UI_create_method("test"));
        UI_method_set_reader(method_.get(), answerPrompt);
        ASSERT_EQ(engine_.command("pkcs11_path", kSoftHsmModule), 1) << drainErrors();
        engine_.initAsDefault();
    }
    void TearDown() override { ERR_clear_error(); }

    Pkey loadPrivate(const std::string& uri, void* callbackData = nullptr)
    {
        return Pkey(ENGINE_load_private_key(engine_.get(), uri.c_str(), method_.get(), callbackData));
    }
    Pkey loadPublic(const std::string& uri)
    {
        return Pkey(ENGINE_load_public_key(engine_.get(), uri.c_str(), method_.get(), nullptr));
    }
    std::string pinFile(const std::string& contents)
    {
        const std::string path = (files_.path() / "pin").string();
        writeFile(path, contents);
        return path;
    }

    // The key signs a message that the public PEM verifies.
    static void expectSignsFor(EVP_PKEY* key, const std::string& publicPem)
    {
        ASSERT_NE(key, nullptr);
        const Bytes message{'s', 'i', 'g', 'n', ' ', 'm', 'e'};
        const Bytes signature = digestSign(key, EVP_sha256(), message);
        ASSERT_FALSE(signature.empty()) << drainErrors();
        const Pkey verifier = readPublicKey(publicPem);
        EXPECT_EQ(digestVerify(verifier.get(), EVP_sha256(), message, signature), 1);
    }

    // One SoftHSM2 token directory for the suite; each case binds a fresh
    // engine, which initialises and finalises the module.
    static inline std::unique_ptr<SoftHsm> softHsm_;
    static inline std::string rsaPublic_;
    static inline std::string ecPublic_;
    StandaloneEngine engine_;
    KestrixTest::UiMethod method_;
    KestrixTest::TempDir files_;
};

TEST_F(StandaloneKeyLoad, DecodesTheUriAndLogsInWithItsPin)
{
    // The label is compared without its trailing blanks, the ID as bytes.
    const Pkey key = loadPrivate("pkcs11:token=My%20Token;id=%01%02?pin-value=12%334");
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
    expectSignsFor(key.get(), rsaPublic_);
    EXPECT_EQ(prompted.calls, 0);

    const Pkey ec = loadPrivate("pkcs11:token=My%20Token;object=ec%20key;type=private?pin-value=1234");
    ASSERT_NE(ec, nullptr) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(ec.get()), EVP_PKEY_EC);
    expectSignsFor(ec.get(), ecPublic_);
}

TEST_F(StandaloneKeyLoad, ReadsTheFirstLineOfAPinFileWithItsLineFeed)
{
    const Pkey key = loadPrivate("pkcs11:token=second;object=rsa%20key?pin-source=file:" + pinFile("4321\nmore\n"));
    EXPECT_NE(key, nullptr) << drainErrors();

    const Pkey withoutLineFeed = loadPrivate("pkcs11:token=My%20Token;id=%01%02?pin-source=file:" + pinFile("1234"));
    EXPECT_NE(withoutLineFeed, nullptr) << drainErrors();
}

TEST_F(StandaloneKeyLoad, APinFileLineFeedIsPartOfThePin)
{
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%01%02?pin-source=file:" + pinFile("1234\n")), nullptr);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_pin_incorrect);
    // No file, or an empty one: no PIN, no login attempt.
    for (const std::string& path : {pinFile(""), (files_.path() / "missing").string()}) {
        EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%01%02?pin-source=file:" + path), nullptr);
        EXPECT_NE(firstReason(xteng()), xteng::pkcs11_pin_incorrect);
    }
    EXPECT_EQ(prompted.calls, 0);
}

TEST_F(StandaloneKeyLoad, PromptsThroughTheCallersUiMethod)
{
    int callbackData = 0;
    const Pkey key = loadPrivate("pkcs11:token=My%20Token;id=%01%02", &callbackData);
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(prompted.calls, 1);
    EXPECT_EQ(prompted.prompt, "Enter PKCS#11 token PIN: ");
    EXPECT_EQ(prompted.flags, UI_INPUT_FLAG_DEFAULT_PWD);
    EXPECT_EQ(prompted.userData, &callbackData);
    expectSignsFor(key.get(), rsaPublic_);

    // While that key keeps its session open the token stays logged in, and
    // the next load asks for nothing.
    prompted.answer = nullptr;
    const Pkey again = loadPrivate("pkcs11:token=My%20Token;object=ec%20key");
    EXPECT_NE(again, nullptr) << drainErrors();
    EXPECT_EQ(prompted.calls, 1);
}

TEST_F(StandaloneKeyLoad, AFailedPromptOrAWrongPinLoadsNothing)
{
    prompted.answer = nullptr;
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%01%02"), nullptr);
    EXPECT_EQ(prompted.calls, 1);
    ERR_clear_error();

    prompted.answer = "9999";
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%01%02"), nullptr);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_pin_incorrect);
    // A PIN of more than 4096 characters is refused by the UI itself.
    const std::string longPin(4097, '1');
    prompted.answer = longPin.c_str();
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%01%02"), nullptr);
    EXPECT_NE(firstReason(xteng()), xteng::pkcs11_pin_incorrect);
}

TEST_F(StandaloneKeyLoad, AFailedLoadLeavesTheTokenLoggedOut)
{
    // Logged in, then no private key: the session goes with the load.
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%09?pin-value=1234"), nullptr);
    EXPECT_EQ(firstReason(xteng()), xteng::could_not_find_private_key);
    EXPECT_NE(loadPrivate("pkcs11:token=My%20Token;id=%01%02"), nullptr) << drainErrors();
    EXPECT_EQ(prompted.calls, 1);
}

// A session of the test's own on the token, through the engine's module,
// to watch the login that every session of the program shares.
class WatchingSession {
public:
    explicit WatchingSession(const char* label) : functions_(vdengine::vd_eng_standalone_functions())
    {
        CK_SLOT_ID slots[8];
        CK_ULONG count = 8;
        EXPECT_EQ(functions_->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_TOKEN_INFO info{};
            if (functions_->C_GetTokenInfo(slots[i], &info) == CKR_OK
                && std::memcmp(info.label, label, std::strlen(label)) == 0) {
                EXPECT_EQ(functions_->C_OpenSession(slots[i], CKF_SERIAL_SESSION, nullptr, nullptr, &session_),
                          CKR_OK);
            }
        }
        EXPECT_NE(session_, CK_INVALID_HANDLE);
    }
    ~WatchingSession() { functions_->C_CloseSession(session_); }
    bool loggedIn() const
    {
        CK_SESSION_INFO info{};
        EXPECT_EQ(functions_->C_GetSessionInfo(session_, &info), CKR_OK);
        return info.state == CKS_RO_USER_FUNCTIONS;
    }

private:
    CK_FUNCTION_LIST_PTR functions_;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};

// The token's login outlives the load's session while another one stays
// open: a load that logged in and then found nothing logs out again, and
// one that found the token logged in leaves it so for the key that did.
TEST_F(StandaloneKeyLoad, AFailedSearchLogsOutWhatItLoggedIn)
{
    const WatchingSession watcher("My Token");
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%09?pin-value=1234"), nullptr);
    EXPECT_EQ(firstReason(xteng()), xteng::could_not_find_private_key);
    ERR_clear_error();
    EXPECT_FALSE(watcher.loggedIn());

    const Pkey signer = loadPrivate("pkcs11:token=My%20Token;id=%01%02?pin-value=1234");
    ASSERT_NE(signer, nullptr) << drainErrors();
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;id=%09"), nullptr);
    EXPECT_EQ(firstReason(xteng()), xteng::could_not_find_private_key);
    ERR_clear_error();
    EXPECT_TRUE(watcher.loggedIn());
    EXPECT_EQ(prompted.calls, 0);
    expectSignsFor(signer.get(), rsaPublic_);
}

TEST_F(StandaloneKeyLoad, PublicKeysNeedNoPinAndCannotSign)
{
    const Pkey key = loadPublic("pkcs11:token=My%20Token;id=%01%02;type=public");
    ASSERT_NE(key, nullptr) << drainErrors();
    EXPECT_EQ(prompted.calls, 0);
    const Bytes message{'m'};
    const Pkey signer = loadPrivate("pkcs11:token=My%20Token;id=%01%02?pin-value=1234");
    ASSERT_NE(signer, nullptr);
    const Bytes signature = digestSign(signer.get(), EVP_sha256(), message);
    EXPECT_EQ(digestVerify(key.get(), EVP_sha256(), message, signature), 1);
    EXPECT_TRUE(digestSign(key.get(), EVP_sha256(), message).empty());
    EXPECT_EQ(firstReason(xteng()), xteng::could_not_find_private_key);

    EXPECT_NE(loadPublic("pkcs11:token=My%20Token;object=ec%20key;type=private"), nullptr) << drainErrors();
}

TEST_F(StandaloneKeyLoad, APrivateKeyWithoutItsPublicHalfFails)
{
    EXPECT_EQ(loadPrivate("pkcs11:token=My%20Token;object=lonely%20key?pin-value=1234"), nullptr);
    const std::vector<int> raised = reasons();
    ASSERT_GE(raised.size(), 2u);
    EXPECT_EQ(raised[0], xteng::could_not_find_public_key);
    EXPECT_TRUE(raised[1] == xteng::pkcs11_object_handle_invalid || raised[1] == xteng::pkcs11_key_handle_invalid)
        << raised[1];
}

struct Refusal {
    const char* uri;
    bool privateHalf;
    int reason;
};

class StandaloneKeyRefusal : public StandaloneKeyLoad, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StandaloneKeyRefusal, RaisesTheReason)
{
    const Refusal& refusal = GetParam();
    const Pkey key = refusal.privateHalf ? loadPrivate(refusal.uri) : loadPublic(refusal.uri);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(firstReason(xteng()), refusal.reason) << refusal.uri;
    EXPECT_EQ(prompted.calls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Uris, StandaloneKeyRefusal,
    ::testing::Values(
        // SoftHSM2 shows a free slot beside the two tokens: no token named
        // is always more than one.
        Refusal{"pkcs11:object=rsa%20key?pin-value=1234", true, xteng::ambiguous_p11_uri},
        Refusal{"pkcs11:model=SoftHSM%20v2;id=%01%02", false, xteng::ambiguous_p11_uri},
        Refusal{"pkcs11:token=none;id=%01%02", true, xteng::could_not_find_token},
        // Two private keys on the token match.
        Refusal{"pkcs11:token=My%20Token?pin-value=1234", true, xteng::ambiguous_p11_uri},
        Refusal{"pkcs11:token=My%20Token;id=%01%02?pin-value=1234&pin-source=file:/dev/null", true,
                xteng::ambiguous_p11_uri},
        Refusal{"pkcs11:token=My%20Token;id=%01%02?pin-source=/etc/pin", true, xteng::wrong_uri},
        Refusal{"pkcs11:token=My%20Token;type=private%20key", true, xteng::wrong_uri},
        Refusal{"pkcs11:token=My%20Token;type=public", true, xteng::wrong_uri},
        Refusal{"pkcs11:token=My%20Token;type=cert", false, xteng::wrong_uri},
        Refusal{"pkcs11:token=My%20Token;id=%0", true, xteng::wrong_uri},
        Refusal{"pkcs11:token=My%20Token;id=%09", false, xteng::could_not_find_public_key},
        Refusal{"pkcs11:token=My%20Token;id=%09?pin-value=1234", true, xteng::could_not_find_private_key}));

} // namespace
} // namespace enginetest
