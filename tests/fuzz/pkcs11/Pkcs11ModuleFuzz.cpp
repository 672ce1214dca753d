// A PKCS#11 module whose answers come from the input: the lying module
// told the lies the input spells (return values, counts, lengths, slot
// lists, found handles, attribute bytes, signatures, digests, slot, token
// and session information), read through the token library as the suite
// reads a token and through the engine's standalone mode as it lists
// tokens, loads a key by URI, signs with it and digests on the token. The
// token library may only throw its token errors; the engine may only fail
// with a reason on the error queue, and an RSA or GOST signature it gives
// is as long as the key's.
//
// Input: one byte choosing the key load (its remainder by the number of
// loads) and the token (EC, GOST or RSA, by the quotient), then lies of 13
// bytes each and their
// content: function, call, kind, target (an index into kTargets), the
// value (8 bytes, little-endian), the content's length and the content.
#include "LyingModuleControl.h"
#include "pkcs11/Pkcs11.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TypedAttribute.h"
#include "standalone/StandaloneKeys.h"
#include "standalone/StandaloneModule.h"
#include "standalone/StandaloneTokens.h"
#include "vd_engine.h"
#include "vd_engine_p11.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

using namespace vondrel::pkcs11;

constexpr std::array<CK_ATTRIBUTE_TYPE, 14> kTargets{
    lying::kAnyAttribute, CKA_CLASS,     CKA_KEY_TYPE,         CKA_ID,    CKA_LABEL,
    CKA_TOKEN,            CKA_EC_PARAMS, CKA_EC_POINT,         CKA_MODULUS, CKA_PUBLIC_EXPONENT,
    CKA_VALUE,            CKA_GOSTR3410_PARAMS, CKA_GOSTR3411_PARAMS, CKA_HW_FEATURE_TYPE};

// The keys the engine loads by URI; the private ones carry the PIN, so
// that no prompt waits for a terminal.
struct KeyLoad {
    const char* uri;
    bool privateKey;
};
constexpr std::array<KeyLoad, 6> kKeyLoads{{
    {"pkcs11:object=key?pin-value=1234", true},
    {"pkcs11:token=Lying%20token;id=%01;type=private?pin-value=1234", true},
    {"pkcs11:serial=0000000A;model=Lying%20module;object=key?pin-value=1234", true},
    {"pkcs11:object=key", false},
    {"pkcs11:manufacturer=Kestrix%20tests;id=%01;type=public", false},
    {"pkcs11:token=Lying%20token", false},
}};

constexpr std::size_t kLieSize = 13;

std::vector<lying::Lie> liesOf(const uint8_t* data, std::size_t size)
{
    std::vector<lying::Lie> lies;
    std::size_t at = 0;
    while (size - at >= kLieSize) {
        lying::Lie lie;
        lie.function = static_cast<lying::Function>(data[at] % lying::kFunctions);
        lie.call = data[at + 1];
        lie.kind = static_cast<lying::Kind>(data[at + 2] % lying::kKinds);
        lie.target = kTargets[data[at + 3] % kTargets.size()];
        for (int i = 7; i >= 0; --i) {
            lie.value = (lie.value << 8) | data[at + 4 + static_cast<std::size_t>(i)];
        }
        const std::size_t length = std::min<std::size_t>(data[at + 12], size - at - kLieSize);
        at += kLieSize;
        lie.bytes.assign(data + at, data + at + length);
        at += length;
        lies.push_back(std::move(lie));
    }
    return lies;
}

// Only the token's errors may leave a read.
template <typename Read>
void attempt(const Read& read)
{
    try {
        read();
    } catch (const Pkcs11Exception&) {
    }
}

void readKeys(Session& session)
{
    for (const ObjectClass objectClass : {ObjectClass::privateKey, ObjectClass::publicKey}) {
        attempt([&] {
            const std::vector<Object> keys =
                session.findObjects(AttributeMap(TypedAttribute<AttributeType::class_>(objectClass)));
            for (const Object& key : keys) {
                attempt([&] {
                    key.getAttributeValues({AttributeType::id, AttributeType::label, AttributeType::keyType,
                                            AttributeType::token, AttributeType::ecParams, AttributeType::ecPoint,
                                            AttributeType::modulus, AttributeType::value});
                });
            }
        });
    }
    attempt([&] { session.findCertificatesById({lying::kKeyId}); });
}

void readThroughTokenLibrary()
{
    attempt([] {
        Pkcs11 pkcs11(lying::Module::path());
        for (const auto& slot : pkcs11.getSlotList(true)) {
            const auto token = slot->getToken();
            if (!token) {
                continue;
            }
            attempt([&] { token->getTokenInfo(); });
            attempt([&] {
                // Serials that are no hexadecimal number are refused so.
                try {
                    token->getId();
                } catch (const std::invalid_argument&) {
                } catch (const std::out_of_range&) {
                }
            });
            attempt([&] { token->isMechanismSupported(CKM_ECDSA); });
            attempt([&] {
                Session session = token->openSession(CKF_RW_SESSION);
                attempt([&] { session.getState(); });
                attempt([&] { token->getKind(session); });
                attempt([&] { session.login(Utils::SecureString(lying::kUserPin), CKU_USER); });
                readKeys(session);
            });
        }
    });
}

// A failure of the engine without a reason on the queue is a finding.
void requireReason(int result)
{
    if (result == 0 && ERR_peek_error() == 0) {
        std::abort();
    }
}

int signWith(EVP_PKEY* key)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    const std::array<unsigned char, 32> digest{};
    std::vector<unsigned char> signature(static_cast<std::size_t>(std::max(EVP_PKEY_get_size(key), 1)));
    std::size_t length = signature.size();
    const int done = context != nullptr && EVP_PKEY_sign_init(context) == 1
        && EVP_PKEY_sign(context, signature.data(), &length, digest.data(), digest.size()) == 1;
    EVP_PKEY_CTX_free(context);
    // Only ECDSA's DER signatures vary in length; a shorter one of the
    // others is a failure taken for a signature.
    if (done && EVP_PKEY_get_base_id(key) != EVP_PKEY_EC && length != signature.size()) {
        std::abort();
    }
    return done ? 1 : 0;
}

// A GOST R 34.11-2012 digest made on the token.
int digestOnToken(ENGINE* engine)
{
    VD_ENG_P11_SESS* session = vdengine::open_session(vdengine::vd_eng_standalone_functions(), lying::kSlot);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const unsigned char message[] = "message";
    std::array<unsigned char, 32> digest{};
    const int done = session != nullptr && context != nullptr
        && EVP_DigestInit_ex(context, ENGINE_get_digest(engine, NID_id_GostR3411_2012_256), engine) == 1
        && vd_eng_md_add1_p11_session(context, session) == 1
        && EVP_DigestUpdate(context, message, sizeof message) == 1
        && EVP_DigestFinal_ex(context, digest.data(), nullptr) == 1;
    EVP_MD_CTX_free(context);
    vd_eng_p11_sess_free(session);
    return done ? 1 : 0;
}

void readThroughEngine(const KeyLoad& load)
{
    ENGINE* engine = ENGINE_new();
    dynamic_fns fns{};
    fns.static_state = ENGINE_get_static_state();
    if (engine != nullptr && engine_bind(engine, "vdengine", &fns) == 1
        && ENGINE_ctrl_cmd_string(engine, "pkcs11_path", lying::Module::path(), 0) == 1 && ENGINE_init(engine) == 1) {
        vdengine::TokenList tokens;
        requireReason(vdengine::get_devices(vdengine::vd_eng_standalone_functions(), tokens));
        ERR_clear_error();
        EVP_PKEY* key = load.privateKey
            ? vdengine::vd_eng_standalone_load_private_key(engine, load.uri, nullptr, nullptr)
            : vdengine::vd_eng_standalone_load_public_key(engine, load.uri, nullptr, nullptr);
        requireReason(key != nullptr ? 1 : 0);
        if (key != nullptr && load.privateKey) {
            ERR_clear_error();
            requireReason(signWith(key));
        }
        EVP_PKEY_free(key);
        ERR_clear_error();
        requireReason(digestOnToken(engine));
        ENGINE_finish(engine);
    }
    ENGINE_free(engine);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const lying::Module module;
    if (size == 0) {
        return 0;
    }
    const std::vector<lying::Lie> lies = liesOf(data + 1, size - 1);
    const auto token = static_cast<lying::Token>(data[0] / kKeyLoads.size() % 3);

    module.tell(lies, token);
    readThroughTokenLibrary();

    module.tell(lies, token);
    readThroughEngine(kKeyLoads[data[0] % kKeyLoads.size()]);
    // A module whose C_Finalize failed stays loaded in the engine; an
    // honest one is taken down, for the next input.
    if (vdengine::vd_eng_standalone_functions() != nullptr) {
        module.tell({});
        vdengine::vd_eng_standalone_unload_module();
    }
    ERR_clear_error();
    return 0;
}
