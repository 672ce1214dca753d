/*
 * Builds the two attribute lists for a new key pair in two layers. A switch on the algorithm first
 * picks the mechanism, the refusal text and the attributes that depend on the key type; the entry
 * point then adds what all pairs share, such as the id, the label and the sign and verify roles.
 * The result is plain data: no session is used here.
 */
#include "token/KeyPairTemplate.h"

#include <string>

#include "core/KestrixException.h"
#include "pkcs11/TypedAttribute.h"
#include "token/GostParameterSets.h"
#include "utils/Hex.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::KeyType;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::TypedAttribute;

constexpr CK_ULONG kRsaModulusBits = 2048;
// The vendor's mechanism for 512-bit GOST key pairs.
constexpr CK_MECHANISM_TYPE kGost512KeyPairGen = 0xD4321005UL;

// Called for both halves, so that the public and the private key carry the same id and can be
// matched by it. An id of bytes 0x0A, 0xFF gives the label "0aff".
void addCommon(AttributeMap& keyTemplate, const std::vector<std::uint8_t>& id)
{
    keyTemplate.addAll(TypedAttribute<AttributeType::label>(Utils::toHex(id)), TypedAttribute<AttributeType::id>(id),
                       TypedAttribute<AttributeType::token>(true));
}

KeyPairTemplate gostTemplate(CK_MECHANISM_TYPE mechanism, const char* unsupportedMessage, KeyType keyType,
                             const std::vector<std::uint8_t>& keyParams,
                             const std::vector<std::uint8_t>& digestParams)
{
    KeyPairTemplate pair{mechanism, unsupportedMessage, {}, {}};
    pair.publicKey.addAll(TypedAttribute<AttributeType::keyType>(keyType),
                          TypedAttribute<AttributeType::gost3410Params>(keyParams),
                          TypedAttribute<AttributeType::gost3411Params>(digestParams));
    // The parameter sets repeat those of the public half; only the private key gets the derive
    // attribute, which permits key agreement with it.
    pair.privateKey.addAll(TypedAttribute<AttributeType::keyType>(keyType),
                           TypedAttribute<AttributeType::gost3410Params>(keyParams),
                           TypedAttribute<AttributeType::gost3411Params>(digestParams),
                           TypedAttribute<AttributeType::derive>(true));
    return pair;
}

KeyPairTemplate algorithmTemplate(KeyAlgorithm algorithm)
{
    switch (algorithm) {
    case KeyAlgorithm::gost256:
        return gostTemplate(CKM_GOSTR3410_KEY_PAIR_GEN, "Token doesn't support gost256", KeyType::gostr3410,
                            gostKeyParams256(), gostDigestParams256());
    case KeyAlgorithm::gost512:
        return gostTemplate(kGost512KeyPairGen, "Token doesn't support gost512", KeyType::gostr3410_512,
                            gostKeyParams512(), gostDigestParams512());
    case KeyAlgorithm::rsa: {
        KeyPairTemplate pair{CKM_RSA_PKCS_KEY_PAIR_GEN, "Token doesn't support RSA", {}, {}};
        // The modulus size stands in the public template only, where PKCS#11 expects it for RSA
        // key generation.
        pair.publicKey.addAll(TypedAttribute<AttributeType::keyType>(KeyType::rsa),
                              TypedAttribute<AttributeType::modulusBits>(kRsaModulusBits));
        pair.privateKey.addAll(TypedAttribute<AttributeType::keyType>(KeyType::rsa));
        return pair;
    }
    }
    // Each case returns, so this is reached only by a number outside the enumeration, such as 3
    // cast to KeyAlgorithm.
    throw BadArgumentsError("Unknown key algorithm: " + std::to_string(static_cast<int>(algorithm)));
}

} // namespace

KeyPairTemplate keyPairTemplate(KeyAlgorithm algorithm, const std::vector<std::uint8_t>& id)
{
    KeyPairTemplate pair = algorithmTemplate(algorithm);
    addCommon(pair.publicKey, id);
    pair.publicKey.addAll(TypedAttribute<AttributeType::class_>(ObjectClass::publicKey),
                          TypedAttribute<AttributeType::verify>(true),
                          TypedAttribute<AttributeType::private_>(false));
    addCommon(pair.privateKey, id);
    // CKA_PRIVATE true hides this half until the user logs in, while the public half stays
    // readable without a login.
    pair.privateKey.addAll(TypedAttribute<AttributeType::class_>(ObjectClass::privateKey),
                           TypedAttribute<AttributeType::sign>(true),
                           TypedAttribute<AttributeType::private_>(true));
    return pair;
}

} // namespace Kestrix::details
