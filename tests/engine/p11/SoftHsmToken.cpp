/*
 * Sets up a SoftHSM2 token in a directory of its own and hands out sessions, key pairs and engine
 * sessions on it for the tests. The constructor creates the token, loads the module, finds the
 * slot by label and logs in; the other methods rely on that one logged-in session. Generated keys
 * are session objects, so their handles are valid only while this object lives.
 */
#include "SoftHsmToken.h"

#include "SoftHsmConfig.h"

#include "pkcs11/AttributeMap.h"
#include "pkcs11/TypedAttribute.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace enginetest {

using namespace vondrel::pkcs11;

namespace {

constexpr const char* kLabel = "engine-test";

using Bytes = std::vector<unsigned char>;

} // namespace

SoftHsmToken::SoftHsmToken()
{
    // The configuration has to be in place before the token is created and the module loaded, as
    // both read it to find the token directory.
    KestrixTest::useOwnSoftHsmConfig(dir_.path());
    const auto made = KestrixTest::initSoftHsmToken(kLabel, kUserPin, "12345678");
    if (made.status != 0)
        throw std::runtime_error("softhsm2-util: " + made.output);
    module_ = std::make_unique<Pkcs11>(kModule);
    for (const auto& slot : module_->getSlotList(true)) {
        // The label field is padded with blanks and has no terminator, so only the first 11
        // characters, the length of kLabel, are compared.
        CK_TOKEN_INFO info{};
        if (functions()->C_GetTokenInfo(slot->getId(), &info) == CKR_OK
            && std::string(reinterpret_cast<char*>(info.label), std::char_traits<char>::length(kLabel)) == kLabel) {
            // Must be set before the next line, because openSession reads slot_.
            slot_ = slot->getId();
            session_.emplace(openSession(CKF_RW_SESSION));
        }
    }
    if (!session_)
        throw std::runtime_error("the SoftHSM2 token is not there");
    // The login counts for the whole token, so sessions opened later need none of their own.
    session_->login(kUserPin, CKU_USER);
}

SoftHsmToken::~SoftHsmToken()
{
    // The session goes first, since closing it calls into the module.
    session_.reset();
    module_.reset();
}

Session SoftHsmToken::openSession(CK_FLAGS flags)
{
    return Session(module_->getFunctionLists(), slot_, flags);
}

KeyPair SoftHsmToken::generateRsa(unsigned long bits)
{
    CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    // With the token attribute false, both keys vanish with session_ and need no clean-up. The
    // exponent bytes 1, 0, 1 are big-endian for 65537.
    const auto [publicKey, privateKey] = session_->generateKeyPair(
        AttributeMap(TypedAttribute<AttributeType::token>(false), TypedAttribute<AttributeType::modulusBits>(bits),
                     TypedAttribute<AttributeType::publicExponent>(Bytes{1, 0, 1}),
                     TypedAttribute<AttributeType::verify>(true), TypedAttribute<AttributeType::encrypt>(true)),
        AttributeMap(TypedAttribute<AttributeType::token>(false), TypedAttribute<AttributeType::private_>(true),
                     TypedAttribute<AttributeType::sign>(true), TypedAttribute<AttributeType::decrypt>(true)),
        &mechanism);
    return {privateKey.getHandle(), publicKey.getHandle()};
}

KeyPair SoftHsmToken::generateEc()
{
    const Bytes prime256v1{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
    CK_MECHANISM mechanism{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    // The private key may derive as well as sign, which key agreement needs; the RSA pair has
    // decryption instead.
    const auto [publicKey, privateKey] = session_->generateKeyPair(
        AttributeMap(TypedAttribute<AttributeType::token>(false), TypedAttribute<AttributeType::ecParams>(prime256v1),
                     TypedAttribute<AttributeType::verify>(true)),
        AttributeMap(TypedAttribute<AttributeType::token>(false), TypedAttribute<AttributeType::private_>(true),
                     TypedAttribute<AttributeType::sign>(true), TypedAttribute<AttributeType::derive>(true)),
        &mechanism);
    return {privateKey.getHandle(), publicKey.getHandle()};
}

std::vector<CK_OBJECT_HANDLE> SoftHsmToken::objectsOfClass(CK_OBJECT_CLASS objectClass)
{
    CK_ATTRIBUTE match{CKA_CLASS, &objectClass, sizeof objectClass};
    std::vector<CK_OBJECT_HANDLE> found;
    if (functions()->C_FindObjectsInit(handle(), &match, 1) != CKR_OK) {
        ADD_FAILURE() << "C_FindObjectsInit";
        return found;
    }
    CK_OBJECT_HANDLE batch[16];
    CK_ULONG count = 0;
    // A count of zero marks the end: 20 matches arrive as 16, then 4, then 0. A failing call also
    // stops the loop, and what was found so far is returned.
    while (functions()->C_FindObjects(handle(), batch, 16, &count) == CKR_OK && count > 0)
        found.insert(found.end(), batch, batch + count);
    // Ends the search; while it is active the session refuses to start another.
    functions()->C_FindObjectsFinal(handle());
    return found;
}

// The close flag is 0 because session_ stays the owner of the handle. The result can be null, so
// callers check it, and it must not be used after this object is gone.
EngineSession SoftHsmToken::engineSession(const VD_ENG_P11_LOCK* lock)
{
    return EngineSession(vd_eng_p11_sess_new(functions(), handle(), 0, lock));
}

} // namespace enginetest
