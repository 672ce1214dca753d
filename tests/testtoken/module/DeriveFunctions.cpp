// Key derivation: the GOST VKO and KEG key agreements, whose results are
// secret keys with a readable value.
#include <cstring>

#include <openssl/crypto.h>

#include "testtoken/VendorAbi.h"
#include "testtoken/gost/GostCrypto.h"
#include "testtoken/module/CallRecording.h"
#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"
#include "testtoken/module/GostSignature.h"
#include "testtoken/module/ObjectAccess.h"
#include "testtoken/module/ObjectRules.h"

namespace TestToken::Functions {

namespace {

// Owned copies of the two inputs cut out of a flat parameter, so they do not depend on the
// caller's buffer.
struct Agreement {
    Bytes peerPublicKey;
    Bytes ukm;
};

// Reads a mechanism parameter that is a C struct with a kdf field. The size must match exactly,
// and the bytes are copied out because the caller's pointer need not be aligned for Params. A KDF
// other than CKD_NULL is refused.
template <class Params>
Params parameterStruct(const CK_MECHANISM& mechanism)
{
    require(mechanism.pParameter != nullptr && mechanism.ulParameterLen == sizeof(Params),
            CKR_MECHANISM_PARAM_INVALID);
    Params params;
    std::memcpy(&params, mechanism.pParameter, sizeof params);
    require(params.kdf == CKD_NULL, CKR_MECHANISM_PARAM_INVALID);
    return params;
}

// Unlike the call log, which records such a case as empty, this refuses a null pointer that comes
// with a length.
Bytes pointed(const CK_BYTE* data, CK_ULONG length)
{
    require(data != nullptr || length == 0, CKR_MECHANISM_PARAM_INVALID);
    return data ? Bytes(data, data + length) : Bytes{};
}

// Reads four bytes, lowest first: 40 00 00 00 gives 64. A word that would run past the end is
// refused, so callers can pass offsets computed from the input.
std::uint32_t wordAt(const Bytes& bytes, std::size_t offset)
{
    require(offset + 4 <= bytes.size(), CKR_MECHANISM_PARAM_INVALID);
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8
        | static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// KDF (CKD_NULL), public key length, public key, UKM length, UKM: 4-byte
// little-endian numbers, and nothing after the UKM.
Agreement vko2012Parameter(const CK_MECHANISM& mechanism)
{
    require(mechanism.pParameter != nullptr, CKR_MECHANISM_PARAM_INVALID);
    const auto* begin = static_cast<const CK_BYTE*>(mechanism.pParameter);
    const Bytes bytes(begin, begin + mechanism.ulParameterLen);
    require(wordAt(bytes, 0) == CKD_NULL, CKR_MECHANISM_PARAM_INVALID);
    const std::size_t publicLength = wordAt(bytes, 4);
    // The length comes from the caller. Bounding it by the buffer size keeps the sums below from
    // wrapping, even where size_t has 32 bits.
    require(publicLength <= bytes.size(), CKR_MECHANISM_PARAM_INVALID);
    const std::size_t ukmLength = wordAt(bytes, 8 + publicLength);
    // For a 64-byte key and an 8-byte UKM the total must be 12 + 64 + 8 = 84: the key at 8 to 71,
    // the UKM length at 72 to 75, the UKM at 76 to 83.
    require(bytes.size() == 12 + publicLength + ukmLength, CKR_MECHANISM_PARAM_INVALID);
    const auto publicKey = bytes.begin() + 8;
    const auto ukm = publicKey + static_cast<long>(publicLength) + 4;
    return {Bytes(publicKey, publicKey + static_cast<long>(publicLength)), Bytes(ukm, bytes.end())};
}

// What a derivation makes: a VKO gives a GOST 28147-89 key, a KEG 64 bytes.
struct Result {
    CK_KEY_TYPE keyType;
    std::size_t length;
};

// Gives type and length before the derivation runs. The length must agree with what derive()
// returns for the same mechanism, or deriveKey fails.
Result resultOf(CK_MECHANISM_TYPE mechanism)
{
    if (mechanism == VendorAbi::kMechGostKeg)
        return {VendorAbi::kKeyTypeKegResult, 64};
    return {CKK_GOST28147, 32};
}

// Reads the parameter in the layout its mechanism uses and calls the matching GOST primitive with
// the base object's private key. The curve comes from the base key's attributes.
Bytes derive(const CK_MECHANISM& mechanism, const StoredObject& base)
{
    const int curve = gostCurveOf(base.attributes);
    const bool wide = Gost::coordinateLength(curve) == 64;
    switch (mechanism.mechanism) {
    case CKM_GOSTR3410_DERIVE: {
        // VKO GOST R 34.10-2001 hashes with GOST R 34.11-94: 256-bit keys only.
        require(!wide, CKR_KEY_TYPE_INCONSISTENT);
        const auto params = parameterStruct<VendorAbi::GostR3410DeriveParams>(mechanism);
        const Bytes peer = pointed(params.pPublicData, params.ulPublicDataLen);
        const Bytes ukm = pointed(params.pUKM, params.ulUKMLen);
        return Gost::vko(Gost::Digest::gostR3411_94, curve, base.privateKey, peer, ukm);
    }
    // Needs no check of the key size: Streebog-256 gives 32 bytes for 256-bit and 512-bit keys
    // alike, as resultOf() promises.
    case VendorAbi::kMechGostR3410_12Derive: {
        const Agreement agreement = vko2012Parameter(mechanism);
        return Gost::vko(Gost::Digest::streebog256, curve, base.privateKey, agreement.peerPublicKey, agreement.ukm);
    }
    case VendorAbi::kMechGostKeg: {
        const auto params = parameterStruct<CK_ECDH1_DERIVE_PARAMS>(mechanism);
        // In this struct the shared-data field carries the UKM.
        const Bytes ukm = pointed(params.pSharedData, params.ulSharedDataLen);
        const Bytes peer = pointed(params.pPublicData, params.ulPublicDataLen);
        return Gost::keg(curve, base.privateKey, peer, ukm);
    }
    default: fail(CKR_MECHANISM_INVALID);
    }
}

} // namespace

// Checks the mechanism, the base key and the future object in turn, then derives the value and
// stores the object on the token or in the session.
CK_RV deriveKey(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
                CK_ATTRIBUTE_PTR keyTemplate, CK_ULONG count, CK_OBJECT_HANDLE_PTR key)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    // Logged before the mechanism and key checks, so that refused derivations can be seen in the
    // log too.
    recordCall(slot, "C_DeriveKey", *mechanism);
    tokenMechanism(slot, mechanism, MechanismRole::derivation);
    require(key != nullptr, CKR_ARGUMENTS_BAD);
    const AttributeValues values = templateValues(keyTemplate, count);
    const ObjectRef base = visibleObject(slot, baseKey, CKR_KEY_HANDLE_INVALID);
    const AttributeValues& attributes = base.object.attributes;
    require(objectClass(attributes) == CKO_PRIVATE_KEY
                && isGostKeyType(Attr::readUlong(attributes, CKA_KEY_TYPE).value_or(CK_UNAVAILABLE_INFORMATION)),
            CKR_KEY_TYPE_INCONSISTENT);
    require(Attr::readBool(attributes, CKA_DERIVE).value_or(false), CKR_KEY_FUNCTION_NOT_PERMITTED);

    // The new object is checked before the secret exists, so that no refusal
    // leaves a copy of it behind.
    const Result result = resultOf(mechanism->mechanism);
    // The rules see a value of the final length here; the derived bytes take its place under
    // CKA_VALUE afterwards.
    AttributeValues object = completeDerivedKey(values, result.keyType, Bytes(result.length));
    requireWritable(session, slot, object);
    Bytes value = derive(*mechanism, base.object);
    // resultOf() and derive() choose by mechanism separately; this catches a mismatch before
    // anything is stored.
    require(value.size() == result.length, CKR_FUNCTION_FAILED);
    object[CKA_VALUE] = value;
    // The object holds its own copy by now, so the local one can be wiped.
    OPENSSL_cleanse(value.data(), value.size());
    if (isTokenObject(object)) {
        slot.token->modify([&](TokenState& token) { *key = token.addObject(std::move(object)); });
    } else {
        *key = module.newSessionObjectHandle();
        slot.sessionObjects.push_back({handle, {*key, std::move(object), {}}});
    }
    return CKR_OK;
}

// Fails on every path, but a valid session and a non-null mechanism are needed for the call to
// reach the log.
CK_RV decryptInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotOf(module.session(handle));
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    recordCall(slot, "C_DecryptInit", *mechanism);
    // The module decrypts nothing; the call is only recorded.
    fail(CKR_MECHANISM_INVALID);
}

} // namespace TestToken::Functions
