// The GOST digests, one call or in parts.
#include <cstring>

#include "testtoken/gost/GostCrypto.h"
#include "testtoken/module/CallRecording.h"
#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"

namespace TestToken::Functions {

namespace {

// Maps the digest name in the mechanism's traits to the enum. Any name other than the two compared
// here yields Streebog-256, and the name must not be null.
Gost::Digest digestOf(const MechanismTraits& mechanism)
{
    if (std::strcmp(mechanism.digest, "gost94") == 0)
        return Gost::Digest::gostR3411_94;
    if (std::strcmp(mechanism.digest, "streebog512") == 0)
        return Gost::Digest::streebog512;
    return Gost::Digest::streebog256;
}

// In bytes: 64 for Streebog-512, 32 for the other two.
CK_ULONG digestLength(const MechanismTraits& mechanism)
{
    return digestOf(mechanism) == Gost::Digest::streebog512 ? 64 : 32;
}

DigestOperation& activeDigest(Session& session)
{
    require(session.digest.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    return *session.digest;
}

// Ends the digest with the given data; a length query or a short buffer
// leaves the operation active, every other outcome ends it.
CK_RV finishDigest(CK_SESSION_HANDLE handle, const CK_BYTE* data, CK_ULONG length, CK_BYTE_PTR output,
                   CK_ULONG_PTR outputLength)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    // Moving from the contained value leaves the optional engaged, so the reset is needed as well.
    // Without it, a call that fails below would leave an emptied operation active.
    DigestOperation ended = std::move(activeDigest(session));
    session.digest.reset();
    require(outputLength != nullptr && (data != nullptr || length == 0), CKR_ARGUMENTS_BAD);
    const CK_ULONG needed = digestLength(*ended.mechanism);
    if (!output || *outputLength < needed) {
        const CK_RV rv = output ? CKR_BUFFER_TOO_SMALL : CKR_OK;
        *outputLength = needed;
        // Puts back the data gathered so far. This call's data was not appended yet, so repeating
        // the call does not count it twice.
        session.digest = std::move(ended);
        return rv;
    }
    // Parts are only collected until now; the digest is computed in one go over all of them.
    ended.data.insert(ended.data.end(), data, data + length);
    Bytes result = Gost::digest(digestOf(*ended.mechanism), ended.data);
    // Inverts the first byte when the token state asks for wrong digests, so 3C becomes C3. The
    // length stays right and the call still succeeds.
    if (slot.token->read().tamperDigests)
        result[0] ^= 0xFF;
    std::memcpy(output, result.data(), result.size());
    *outputLength = static_cast<CK_ULONG>(result.size());
    return CKR_OK;
}

} // namespace

CK_RV digestInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    Slot& slot = module.slotOf(session);
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    // Comes before the check for an active operation, so a refused second start is logged too.
    recordCall(slot, "C_DigestInit", *mechanism);
    require(!session.digest, CKR_OPERATION_ACTIVE);
    const MechanismTraits& traits = tokenMechanism(slot, mechanism, MechanismRole::digest);
    require(mechanism->ulParameterLen == 0, CKR_MECHANISM_PARAM_INVALID);
    // Only the address of the traits is kept, so they must outlive the operation.
    session.digest = DigestOperation{&traits, {}};
    return CKR_OK;
}

CK_RV digest(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR output,
             CK_ULONG_PTR outputLength)
{
    return finishDigest(session, data, length, output, outputLength);
}

CK_RV digestUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length)
{
    auto [lock, module] = lockInitialized();
    Session& session = module.session(handle);
    DigestOperation& operation = activeDigest(session);
    if (data == nullptr && length != 0) {
        // Ends the operation before fail() leaves the function, as a failed part must not be
        // followed by more.
        session.digest.reset();
        fail(CKR_ARGUMENTS_BAD);
    }
    operation.data.insert(operation.data.end(), data, data + length);
    return CKR_OK;
}

// Adds no data of its own; with no earlier part, the result is the digest of the empty string.
CK_RV digestFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR output, CK_ULONG_PTR outputLength)
{
    return finishDigest(session, nullptr, 0, output, outputLength);
}

} // namespace TestToken::Functions
