// A host program whose OpenSSL configuration (OPENSSL_CONF) loads the
// engine's shared object before the program makes the application. Two
// applications, one after the other, start beside that engine and sign with
// a GOST key pair on the token in slot 0 of the vendor library; the
// configured engine stays listed and its digest names stay usable.
// Usage: <program> <private key handle> <public key handle> <user PIN>
// Exits 0 when all went right, else 1 with the fault on standard error.
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "OpensslOwners.h"
#include "pkcs11/Session.h"
#include "pkcs11/Slot.h"
#include "token/Application.h"
#include "vd_engine_p11.h"

namespace {

using Kestrix::Application;

struct EngineSessionFree {
    void operator()(VD_ENG_P11_SESS* session) const { vd_eng_p11_sess_free(session); }
};
using EngineSession = std::unique_ptr<VD_ENG_P11_SESS, EngineSessionFree>;

struct KeyPair {
    CK_OBJECT_HANDLE privateKey;
    CK_OBJECT_HANDLE publicKey;
};

int fail(const std::string& what)
{
    std::cerr << what << std::endl;
    ERR_print_errors_fp(stderr);
    return 1;
}

// The engine of the suite's id in OpenSSL's engine list, or null.
ENGINE* listedEngine()
{
    for (ENGINE* engine = ENGINE_get_first(); engine != nullptr; engine = ENGINE_get_next(engine)) {
        if (std::strcmp(ENGINE_get_id(engine), "vdengine") == 0) {
            ENGINE_free(engine);
            return engine;
        }
    }
    return nullptr;
}

// Signs and verifies with the key's default digest; empty when that works,
// else what failed.
std::string signsOnTheToken(const KeyPair& pair, const char* pin)
{
    const auto slots = Application::instance().pkcs11Libraries().front()->getSlotList(true);
    if (slots.empty()) {
        return "no token";
    }
    vondrel::pkcs11::Session session = slots.front()->getToken()->openSession(CKF_RW_SESSION);
    session.login(Utils::SecureString(pin), CKU_USER);
    EngineSession engineSession(
        vd_eng_p11_sess_new(session.getFunctionLists().getFunctionList(), session.getHandle(), 0, nullptr));
    if (engineSession == nullptr) {
        return "no engine session";
    }
    KestrixTest::Pkey key(vd_eng_new_p11_evp_pkey(engineSession.get(), pair.privateKey, pair.publicKey));
    engineSession.reset();
    if (key == nullptr) {
        return "no key over the token's key pair";
    }

    const std::string challenge = "a challenge to sign on the token";
    const auto* data = reinterpret_cast<const unsigned char*>(challenge.data());
    KestrixTest::MdCtx signing(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (EVP_DigestSignInit(signing.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(signing.get(), nullptr, &length, data, challenge.size()) != 1) {
        return "no signature length";
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(signing.get(), signature.data(), &length, data, challenge.size()) != 1) {
        return "no signature";
    }
    KestrixTest::MdCtx verifying(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(verifying.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestVerify(verifying.get(), signature.data(), length, data, challenge.size()) != 1) {
        return "the signature does not verify";
    }
    return {};
}

int run(const KeyPair& pair, const char* pin)
{
    if (OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) != 1) {
        return fail("the OpenSSL configuration did not load");
    }
    ENGINE* configured = listedEngine();
    if (configured == nullptr) {
        return fail("the OpenSSL configuration loaded no engine");
    }
    for (int round = 1; round <= 2; ++round) {
        const std::string prefix = "application " + std::to_string(round) + ": ";
        const std::string failure = signsOnTheToken(pair, pin);
        Application::destroy();
        if (!failure.empty()) {
            return fail(prefix + failure);
        }
        if (listedEngine() != configured) {
            return fail(prefix + "the configured engine left the engine list");
        }
        if (EVP_get_digestbyname("md_gost12_256") == nullptr) {
            return fail(prefix + "the configured engine's digest names are gone");
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        return fail("usage: <program> <private key handle> <public key handle> <user PIN>");
    }
    try {
        return run({std::stoul(argv[1]), std::stoul(argv[2])}, argv[3]);
    } catch (const std::exception& error) {
        return fail(std::string("unexpected: ") + error.what());
    }
}
