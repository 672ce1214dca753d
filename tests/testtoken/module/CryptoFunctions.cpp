// Key-pair generation, signing and verification, random numbers.
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "testtoken/module/CallRecording.h"
#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"
#include "testtoken/module/GostSignature.h"
#include "testtoken/module/KeyGeneration.h"
#include "testtoken/module/KeyLoading.h"
#include "testtoken/module/ObjectAccess.h"
#include "testtoken/module/ObjectRules.h"
#include "testtoken/module/PkeySignature.h"

namespace TestToken::Functions {

namespace {

// Shared start of signing and verification. Each check throws before session.signature is set, so
// a refused call leaves no operation behind. The purpose decides which key class and which usage
// attribute are demanded, and it is stored in the operation so that later calls can be matched
// against it.
CK_RV startSignature(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                     SignatureOperation::Purpose purpose)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    const bool signing = purpose == SignatureOperation::Purpose::sign;
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    // Only signing is logged. This happens after the null check, because the mechanism is
    // dereferenced, but before the remaining checks, so a refused C_SignInit still shows up in the
    // log.
    if (signing)
        recordCall(slot, "C_SignInit", *mechanism);
    require(!session.signature, CKR_OPERATION_ACTIVE);
    const MechanismTraits& traits = tokenMechanism(slot, mechanism, MechanismRole::signature);
    const ObjectRef ref = visibleObject(slot, key, CKR_KEY_HANDLE_INVALID);
    const AttributeValues& attributes = ref.object.attributes;
    require(objectClass(attributes) == (signing ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY)
                && Attr::readUlong(attributes, CKA_KEY_TYPE) == traits.keyType,
            CKR_KEY_TYPE_INCONSISTENT);
    // A key without the attribute counts as one that forbids the use.
    require(Attr::readBool(attributes, signing ? CKA_SIGN : CKA_VERIFY).value_or(false),
            CKR_KEY_FUNCTION_NOT_PERMITTED);
    // GOST operations work on the stored object directly; the other schemes first need the key
    // loaded as a Pkey.
    if (traits.scheme == SignatureScheme::gost) {
        session.signature = std::make_unique<GostSignature>(traits, *mechanism, ref.object, purpose);
        return CKR_OK;
    }
    Pkey pkey = signing ? loadPrivateKey(ref.object) : loadPublicKey(ref.object);
    session.signature = std::make_unique<PkeySignature>(traits, *mechanism, std::move(pkey), purpose);
    return CKR_OK;
}

// An operation of the other purpose counts as none: a session that is verifying answers a sign
// call with CKR_OPERATION_NOT_INITIALIZED, and its verification stays active.
SignatureOperation& activeSignature(Session& session, SignatureOperation::Purpose purpose)
{
    require(session.signature && session.signature->purpose() == purpose, CKR_OPERATION_NOT_INITIALIZED);
    return *session.signature;
}

// Ends the signature with the given data; a length query or a short buffer
// leaves the operation active, every other outcome ends it (callers end a
// pending operation by a call that fails, e.g. without a length pointer).
CK_RV finishSignature(CK_SESSION_HANDLE handle, const CK_BYTE* data, CK_ULONG length, CK_BYTE_PTR signature,
                      CK_ULONG_PTR signatureLength)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    activeSignature(session, SignatureOperation::Purpose::sign);
    // Moving the operation out empties the session's pointer, so any throw from here on ends the
    // operation. Only the length-query branch below puts it back.
    auto operationOwner = std::move(session.signature);
    require(signatureLength != nullptr && (data != nullptr || length == 0), CKR_ARGUMENTS_BAD);
    const CK_ULONG needed = operationOwner->signatureLength();
    // A null signature asks for the length and gives CKR_OK; a buffer that is too small gives
    // CKR_BUFFER_TOO_SMALL. Both report the needed length.
    if (!signature || *signatureLength < needed) {
        const CK_RV rv = signature ? CKR_BUFFER_TOO_SMALL : CKR_OK;
        *signatureLength = needed;
        // The data of this call has not been fed in yet, so the caller can repeat the call with
        // the same data and have it counted once.
        session.signature = std::move(operationOwner);
        return rv;
    }
    operationOwner->update(data, length);
    const Bytes result = operationOwner->sign();
    std::memcpy(signature, result.data(), result.size());
    *signatureLength = result.size();
    return CKR_OK;
}

// Verification has no length query, so once an active operation is found, every outcome ends it.
// CKR_OK follows whenever verify() returns, so a signature that does not match has to be reported
// by a throw from there.
CK_RV finishVerification(CK_SESSION_HANDLE handle, const CK_BYTE* data, CK_ULONG length, CK_BYTE_PTR signature,
                         CK_ULONG signatureLength)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    activeSignature(session, SignatureOperation::Purpose::verify);
    const auto operation = std::move(session.signature);
    require((data != nullptr || length == 0) && (signature != nullptr || signatureLength == 0), CKR_ARGUMENTS_BAD);
    operation->update(data, length);
    operation->verify(signatureLength ? Bytes(signature, signature + signatureLength) : Bytes{});
    return CKR_OK;
}

// Feeds one part into the active operation, which stays in the session for further parts or the
// final call.
CK_RV continueSignature(CK_SESSION_HANDLE handle, const CK_BYTE* data, CK_ULONG length,
                        SignatureOperation::Purpose purpose)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    SignatureOperation& operation = activeSignature(session, purpose);
    if (data == nullptr && length != 0) {
        // The reset must come before fail(), which does not return; otherwise the operation would
        // survive the bad call.
        session.signature.reset();
        fail(CKR_ARGUMENTS_BAD);
    }
    operation.update(data, length);
    return CKR_OK;
}

} // namespace

// Builds both objects from the templates, checks them, generates the key material, merges it in
// and then stores each half on the token or in the session, as its own attributes say. The halves
// may go to different places.
CK_RV generateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey)
{
    auto [lock, module] = lockInitialized();
    const Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    const MechanismTraits& traits = tokenMechanism(slot, mechanism, MechanismRole::keyPairGeneration);
    require(mechanism->ulParameterLen == 0, CKR_MECHANISM_PARAM_INVALID);
    require(publicKey != nullptr && privateKey != nullptr, CKR_ARGUMENTS_BAD);
    const AttributeValues publicValues = templateValues(publicTemplate, publicCount);
    const AttributeValues privateValues = templateValues(privateTemplate, privateCount);

    // Refuse what may not be stored before spending time on the keys.
    AttributeValues publicObject =
        completeGeneratedKey(publicValues, CKO_PUBLIC_KEY, traits.keyType, traits.type, {});
    AttributeValues privateObject =
        completeGeneratedKey(privateValues, CKO_PRIVATE_KEY, traits.keyType, traits.type, {});
    requireWritable(session, slot, publicObject);
    requireWritable(session, slot, privateObject);

    // Generation reads the caller's public template, not the completed object.
    KeyMaterial material = generateKeyMaterial(traits, publicValues);
    // Generated attributes replace entries of the same type already in the objects, so the stored
    // values match the real key.
    for (auto& [type, value] : material.publicAttributes)
        publicObject[type] = value;
    for (auto& [type, value] : material.privateAttributes)
        privateObject[type] = value;

    // Both halves are stored, or neither.
    const bool publicOnToken = isTokenObject(publicObject);
    const bool privateOnToken = isTokenObject(privateObject);
    // Token halves go first and share one modify call. Should it throw, no session object has been
    // added yet.
    if (publicOnToken || privateOnToken) {
        slot.token->modify([&](TokenState& token) {
            if (publicOnToken)
                *publicKey = token.addObject(publicObject);
            if (privateOnToken)
                *privateKey = token.addObject(privateObject, material.privateKey);
        });
    }
    // A session object is listed with the handle of the session that created it, next to its own
    // new handle.
    if (!publicOnToken) {
        *publicKey = module.newSessionObjectHandle();
        slot.sessionObjects.push_back({handle, {*publicKey, std::move(publicObject), {}}});
    }
    if (!privateOnToken) {
        *privateKey = module.newSessionObjectHandle();
        // The private key is copied here, not moved, so that the local copy is still there to be
        // wiped below.
        slot.sessionObjects.push_back({handle, {*privateKey, std::move(privateObject), material.privateKey}});
    }
    // Wipes the working copy; the stored object keeps its own.
    OPENSSL_cleanse(material.privateKey.data(), material.privateKey.size());
    return CKR_OK;
}

CK_RV signInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
    return startSignature(session, mechanism, key, SignatureOperation::Purpose::sign);
}

CK_RV sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLength)
{
    return finishSignature(session, data, length, signature, signatureLength);
}

CK_RV signUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length)
{
    return continueSignature(session, data, length, SignatureOperation::Purpose::sign);
}

// Null data with length 0 passes the argument check of finishSignature and adds nothing, so the
// signature covers just the parts given before.
CK_RV signFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength)
{
    return finishSignature(session, nullptr, 0, signature, signatureLength);
}

CK_RV verifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
    return startSignature(session, mechanism, key, SignatureOperation::Purpose::verify);
}

CK_RV verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
             CK_ULONG signatureLength)
{
    return finishVerification(session, data, length, signature, signatureLength);
}

CK_RV verifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length)
{
    return continueSignature(session, data, length, SignatureOperation::Purpose::verify);
}

CK_RV verifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG signatureLength)
{
    return finishVerification(session, nullptr, 0, signature, signatureLength);
}

// The session lookup is made for its checks alone: a bad handle is reported as such before the
// refusal to take a seed.
CK_RV seedRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR, CK_ULONG)
{
    auto [lock, module] = lockInitialized();
    module.session(handle);
    return CKR_RANDOM_SEED_NOT_SUPPORTED;
}

// Fills the buffer from OpenSSL's generator, or with a fixed pattern when the token state asks for
// repeatable output.
CK_RV generateRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    // Every call starts the pattern anew: A5, A4, A7, A6 for i = 0 to 3. The cast keeps the low
    // byte, so it repeats after 256 bytes.
    if (module.slotOf(session).token->read().repeatRandom) {
        for (CK_ULONG i = 0; i < length; ++i)
            data[i] = static_cast<CK_BYTE>(0xA5 ^ i);
        return CKR_OK;
    }
    // With length 0 the pointer may be null, so the generator is not called.
    if (length > 0)
        require(RAND_bytes(data, static_cast<int>(length)) == 1, CKR_FUNCTION_FAILED);
    return CKR_OK;
}

} // namespace TestToken::Functions
