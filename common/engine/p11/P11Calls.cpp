// The checked PKCS#11 calls of an engine session, one per session function
// of CK_FUNCTION_LIST from C_GetSessionInfo to C_CancelFunction. Each
// passes the session handle and its arguments through, checks the counts
// and lengths the module wrote back, and turns every return value but
// CKR_OK into its reason.
#include "p11/P11Session.h"

#include "base/GrowableArray.h"
#include "base/XtengErrors.h"
#include "p11/ModuleAnswers.h"

namespace {

using vdengine::kMaxAnswerLength;

// Where the wrappers' CK_RV becomes the engine's 1/0. The sense is reversed, since CKR_OK is
// itself 0, so a CK_RV must not be returned directly. Codes produced on this side, such as
// CKR_DEVICE_ERROR from a verify() or CKR_FUNCTION_NOT_SUPPORTED for an empty table entry, take
// the same way and raise a reason just as the module's own codes do.
int checked(CK_RV rv)
{
    if (rv == CKR_OK)
        return 1;
    XTENG_RAISE(vd_eng_p11_rv_reason(rv));
    return 0;
}

// The checks of what a module writes back. Each notes what it was given
// before the call; verify() turns a CKR_OK whose answer goes beyond that
// into CKR_DEVICE_ERROR, so that no caller reads past its buffer.
class NoAnswer {
public:
    // Has the same two methods as the other checks, so that the wrapper macro can treat them alike
    // without a common base class.
    bool ready() const { return true; }
    // Handles and object sizes written by the module pass through here unexamined. Callers judge
    // them: the dealers, for example, test a derived key's handle for 0.
    CK_RV verify(CK_RV rv) const { return rv; }
};

// An output buffer: the length written back fits it. A size query (no
// buffer) is left to the caller, which knows what size it can take.
class OutputLength {
public:
    // Must be built before the call. The length is both input and output, so after the call the
    // capacity can no longer be read from it. The members are initialised in the order of their
    // declaration, and each tests both pointers itself before anything is dereferenced.
    OutputLength(const CK_BYTE* output, const CK_ULONG* length)
        : length_(length), capacity_(output != nullptr && length != nullptr ? *length : 0),
          filled_(output != nullptr && length != nullptr)
    {
    }
    // Nothing is allocated, so there is no way for the preparation to fail.
    bool ready() const { return true; }
    // With room for 64 bytes, an answer of 64 or less passes and 100 becomes CKR_DEVICE_ERROR. An
    // error from the module keeps its own code: CKR_BUFFER_TOO_SMALL may come with a length above
    // the capacity, and the caller still sees that code and that length. filled_ is tested before
    // the pointer is read, which covers a null length.
    CK_RV verify(CK_RV rv) const { return rv == CKR_OK && filled_ && *length_ > capacity_ ? CKR_DEVICE_ERROR : rv; }

private:
    // The caller's own variable, not a copy: reading it in verify() gives what the module wrote.
    const CK_ULONG* length_;
    // The caller's length as it stood before the call; 0 and unused when filled_ is false.
    CK_ULONG capacity_;
    // Tells a size query from a real buffer of capacity 0. Both have capacity_ 0, but an answer of
    // 32 is fine for the query and an error for the empty buffer.
    bool filled_;
};

// C_FindObjects: no more handles than there was room for.
class FoundCount {
public:
    // The count is purely an output of C_FindObjects, so the limit comes from the maxCount
    // argument and *count is not read before the call.
    FoundCount(CK_ULONG maxCount, const CK_ULONG* count) : maxCount_(maxCount), count_(count) {}
    bool ready() const { return true; }
    CK_RV verify(CK_RV rv) const
    {
        // For a maxCount of 16, counts from 0 to 16 pass and 17 is refused, since a caller looping
        // up to the count would run past its handle array. A null count is left to the module's
        // own return value.
        return rv == CKR_OK && count_ != nullptr && *count_ > maxCount_ ? CKR_DEVICE_ERROR : rv;
    }

private:
    // The number of handles the caller's array can take, as passed to the module.
    CK_ULONG maxCount_;
    // Points at the caller's variable, which holds the module's answer by the time verify() reads
    // it.
    const CK_ULONG* count_;
};

// C_GetAttributeValue: a value written fits its buffer; a length asked for
// is one the engine can hold (CK_UNAVAILABLE_INFORMATION comes only with
// an error, never with CKR_OK).
class AttributeLengths {
public:
    // C_GetAttributeValue overwrites ulValueLen in each entry of the template, so the sizes of the
    // buffers have to be noted before the call.
    AttributeLengths(const CK_ATTRIBUTE* templ, CK_ULONG count) : templ_(templ)
    {
        // A null template skips the resize and leaves the list empty, whatever count says, and the
        // module decides about it. If the resize fails, ready_ is false and the wrapper returns 0
        // without calling the module.
        ready_ = templ == nullptr || capacities_.resize(count);
        // An entry with a buffer is limited by the buffer's size, an entry that asks for a length
        // by kMaxAnswerLength. A template with a 256-byte buffer and one length query gives 256
        // and 65536; answers of 256 and 70000 then fail on the second entry.
        for (size_t i = 0; ready_ && i < capacities_.size(); ++i)
            capacities_[i] = templ[i].pValue != nullptr ? templ[i].ulValueLen : kMaxAnswerLength;
    }
    // Of the checks here, this is the one that can answer false, because it alone allocates.
    bool ready() const { return ready_; }
    CK_RV verify(CK_RV rv) const
    {
        // Lengths are compared on success alone. After an error such as CKR_ATTRIBUTE_SENSITIVE,
        // an entry may hold CK_UNAVAILABLE_INFORMATION, the largest CK_ULONG, and comparing it
        // would replace the module's code with CKR_DEVICE_ERROR.
        if (rv != CKR_OK)
            return rv;
        // Bounded by the noted list and not by the caller's count, so with a null template the
        // loop does not run and templ_ is not dereferenced. One entry over its limit fails the
        // whole call.
        for (size_t i = 0; i < capacities_.size(); ++i)
            if (templ_[i].ulValueLen > capacities_[i])
                return CKR_DEVICE_ERROR;
        return rv;
    }

private:
    // Not owned; the caller's array has to stay in place until verify() has run.
    const CK_ATTRIBUTE* templ_;
    // Entry i belongs to templ_[i]; the list is empty for a null template.
    vdengine::GrowableArray<CK_ULONG> capacities_;
    // Must be true before verify() is used: after a failed resize the list does not describe the
    // template.
    bool ready_ = false;
};

} // namespace

// name, PKCS#11 function, parameters (the session is s), call arguments
// (the session handle is h), the check of the module's answer
#define VD_ENG_P11_SESSION_CALLS(X) \
    X(get_session_info, C_GetSessionInfo, (VD_ENG_P11_SESS* s, CK_SESSION_INFO_PTR info), (h, info), NoAnswer()) \
    X(get_operation_state, C_GetOperationState, (VD_ENG_P11_SESS* s, CK_BYTE_PTR state, CK_ULONG_PTR stateLength), \
      (h, state, stateLength), OutputLength(state, stateLength)) \
    X(set_operation_state, C_SetOperationState, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR state, CK_ULONG stateLength, CK_OBJECT_HANDLE encryptionKey, \
       CK_OBJECT_HANDLE authenticationKey), \
      (h, state, stateLength, encryptionKey, authenticationKey), NoAnswer()) \
    X(login, C_Login, (VD_ENG_P11_SESS* s, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength), \
      (h, userType, pin, pinLength), NoAnswer()) \
    X(logout, C_Logout, (VD_ENG_P11_SESS* s), (h), NoAnswer()) \
    X(create_object, C_CreateObject, \
      (VD_ENG_P11_SESS* s, CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR object), \
      (h, templ, count, object), NoAnswer()) \
    X(copy_object, C_CopyObject, \
      (VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count, \
       CK_OBJECT_HANDLE_PTR newObject), \
      (h, object, templ, count, newObject), NoAnswer()) \
    X(destroy_object, C_DestroyObject, (VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object), (h, object), NoAnswer()) \
    X(get_object_size, C_GetObjectSize, (VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ULONG_PTR size), \
      (h, object, size), NoAnswer()) \
    X(get_attribute_value, C_GetAttributeValue, \
      (VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count), \
      (h, object, templ, count), AttributeLengths(templ, count)) \
    X(set_attribute_value, C_SetAttributeValue, \
      (VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count), \
      (h, object, templ, count), NoAnswer()) \
    X(find_objects_init, C_FindObjectsInit, (VD_ENG_P11_SESS* s, CK_ATTRIBUTE_PTR templ, CK_ULONG count), \
      (h, templ, count), NoAnswer()) \
    X(find_objects, C_FindObjects, \
      (VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count), \
      (h, objects, maxCount, count), FoundCount(maxCount, count)) \
    X(find_objects_final, C_FindObjectsFinal, (VD_ENG_P11_SESS* s), (h), NoAnswer()) \
    X(encrypt_init, C_EncryptInit, (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), \
      (h, mechanism, key), NoAnswer()) \
    X(encrypt, C_Encrypt, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR encrypted, \
       CK_ULONG_PTR encryptedLength), \
      (h, data, dataLength, encrypted, encryptedLength), OutputLength(encrypted, encryptedLength)) \
    X(encrypt_update, C_EncryptUpdate, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength, CK_BYTE_PTR encryptedPart, \
       CK_ULONG_PTR encryptedPartLength), \
      (h, part, partLength, encryptedPart, encryptedPartLength), OutputLength(encryptedPart, encryptedPartLength)) \
    X(encrypt_final, C_EncryptFinal, (VD_ENG_P11_SESS* s, CK_BYTE_PTR lastPart, CK_ULONG_PTR lastPartLength), \
      (h, lastPart, lastPartLength), OutputLength(lastPart, lastPartLength)) \
    X(decrypt_init, C_DecryptInit, (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), \
      (h, mechanism, key), NoAnswer()) \
    X(decrypt, C_Decrypt, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR encrypted, CK_ULONG encryptedLength, CK_BYTE_PTR data, \
       CK_ULONG_PTR dataLength), \
      (h, encrypted, encryptedLength, data, dataLength), OutputLength(data, dataLength)) \
    X(decrypt_update, C_DecryptUpdate, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR encryptedPart, CK_ULONG encryptedPartLength, CK_BYTE_PTR part, \
       CK_ULONG_PTR partLength), \
      (h, encryptedPart, encryptedPartLength, part, partLength), OutputLength(part, partLength)) \
    X(decrypt_final, C_DecryptFinal, (VD_ENG_P11_SESS* s, CK_BYTE_PTR lastPart, CK_ULONG_PTR lastPartLength), \
      (h, lastPart, lastPartLength), OutputLength(lastPart, lastPartLength)) \
    X(digest_init, C_DigestInit, (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism), (h, mechanism), NoAnswer()) \
    X(digest, C_Digest, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR digest, CK_ULONG_PTR digestLength), \
      (h, data, dataLength, digest, digestLength), OutputLength(digest, digestLength)) \
    X(digest_update, C_DigestUpdate, (VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength), \
      (h, part, partLength), NoAnswer()) \
    X(digest_key, C_DigestKey, (VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE key), (h, key), NoAnswer()) \
    X(digest_final, C_DigestFinal, (VD_ENG_P11_SESS* s, CK_BYTE_PTR digest, CK_ULONG_PTR digestLength), \
      (h, digest, digestLength), OutputLength(digest, digestLength)) \
    X(sign_init, C_SignInit, (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), \
      (h, mechanism, key), NoAnswer()) \
    X(sign, C_Sign, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature, \
       CK_ULONG_PTR signatureLength), \
      (h, data, dataLength, signature, signatureLength), OutputLength(signature, signatureLength)) \
    X(sign_update, C_SignUpdate, (VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength), \
      (h, part, partLength), NoAnswer()) \
    X(sign_final, C_SignFinal, (VD_ENG_P11_SESS* s, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength), \
      (h, signature, signatureLength), OutputLength(signature, signatureLength)) \
    X(sign_recover_init, C_SignRecoverInit, \
      (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (h, mechanism, key), NoAnswer()) \
    X(sign_recover, C_SignRecover, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature, \
       CK_ULONG_PTR signatureLength), \
      (h, data, dataLength, signature, signatureLength), OutputLength(signature, signatureLength)) \
    X(verify_init, C_VerifyInit, (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), \
      (h, mechanism, key), NoAnswer()) \
    X(verify, C_Verify, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature, CK_ULONG signatureLength), \
      (h, data, dataLength, signature, signatureLength), NoAnswer()) \
    X(verify_update, C_VerifyUpdate, (VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength), \
      (h, part, partLength), NoAnswer()) \
    X(verify_final, C_VerifyFinal, (VD_ENG_P11_SESS* s, CK_BYTE_PTR signature, CK_ULONG signatureLength), \
      (h, signature, signatureLength), NoAnswer()) \
    X(verify_recover_init, C_VerifyRecoverInit, \
      (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key), (h, mechanism, key), NoAnswer()) \
    X(verify_recover, C_VerifyRecover, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR signature, CK_ULONG signatureLength, CK_BYTE_PTR data, \
       CK_ULONG_PTR dataLength), \
      (h, signature, signatureLength, data, dataLength), OutputLength(data, dataLength)) \
    X(digest_encrypt_update, C_DigestEncryptUpdate, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength, CK_BYTE_PTR encryptedPart, \
       CK_ULONG_PTR encryptedPartLength), \
      (h, part, partLength, encryptedPart, encryptedPartLength), OutputLength(encryptedPart, encryptedPartLength)) \
    X(decrypt_digest_update, C_DecryptDigestUpdate, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR encryptedPart, CK_ULONG encryptedPartLength, CK_BYTE_PTR part, \
       CK_ULONG_PTR partLength), \
      (h, encryptedPart, encryptedPartLength, part, partLength), OutputLength(part, partLength)) \
    X(sign_encrypt_update, C_SignEncryptUpdate, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength, CK_BYTE_PTR encryptedPart, \
       CK_ULONG_PTR encryptedPartLength), \
      (h, part, partLength, encryptedPart, encryptedPartLength), OutputLength(encryptedPart, encryptedPartLength)) \
    X(decrypt_verify_update, C_DecryptVerifyUpdate, \
      (VD_ENG_P11_SESS* s, CK_BYTE_PTR encryptedPart, CK_ULONG encryptedPartLength, CK_BYTE_PTR part, \
       CK_ULONG_PTR partLength), \
      (h, encryptedPart, encryptedPartLength, part, partLength), OutputLength(part, partLength)) \
    X(generate_key, C_GenerateKey, \
      (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR templ, CK_ULONG count, \
       CK_OBJECT_HANDLE_PTR key), \
      (h, mechanism, templ, count, key), NoAnswer()) \
    X(generate_key_pair, C_GenerateKeyPair, \
      (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicKeyTemplate, \
       CK_ULONG publicKeyCount, CK_ATTRIBUTE_PTR privateKeyTemplate, CK_ULONG privateKeyCount, \
       CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey), \
      (h, mechanism, publicKeyTemplate, publicKeyCount, privateKeyTemplate, privateKeyCount, publicKey, \
       privateKey), NoAnswer()) \
    X(wrap_key, C_WrapKey, \
      (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrappingKey, CK_OBJECT_HANDLE key, \
       CK_BYTE_PTR wrappedKey, CK_ULONG_PTR wrappedKeyLength), \
      (h, mechanism, wrappingKey, key, wrappedKey, wrappedKeyLength), OutputLength(wrappedKey, wrappedKeyLength)) \
    X(unwrap_key, C_UnwrapKey, \
      (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrappingKey, CK_BYTE_PTR wrappedKey, \
       CK_ULONG wrappedKeyLength, CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR key), \
      (h, mechanism, unwrappingKey, wrappedKey, wrappedKeyLength, templ, count, key), NoAnswer()) \
    X(derive_key, C_DeriveKey, \
      (VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey, CK_ATTRIBUTE_PTR templ, \
       CK_ULONG count, CK_OBJECT_HANDLE_PTR key), \
      (h, mechanism, baseKey, templ, count, key), NoAnswer()) \
    X(seed_random, C_SeedRandom, (VD_ENG_P11_SESS* s, CK_BYTE_PTR seed, CK_ULONG seedLength), \
      (h, seed, seedLength), NoAnswer()) \
    X(generate_random, C_GenerateRandom, (VD_ENG_P11_SESS* s, CK_BYTE_PTR output, CK_ULONG length), \
      (h, output, length), NoAnswer()) \
    X(get_function_status, C_GetFunctionStatus, (VD_ENG_P11_SESS* s), (h), NoAnswer()) \
    X(cancel_function, C_CancelFunction, (VD_ENG_P11_SESS* s), (h), NoAnswer())

extern "C" {

// A missing session is a caller's error; a function list without the
// entry answers as a module without the function would.
#define VD_ENG_P11_DEFINE_CALL(name, function, parameters, arguments, answer) \
    int vd_eng_p11_sess_##name parameters \
    { \
        if (s == nullptr) { \
            XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER); \
            return 0; \
        } \
        if (s->functions->function == nullptr) \
            return checked(CKR_FUNCTION_NOT_SUPPORTED); \
        const CK_SESSION_HANDLE h = s->handle; \
        const auto expected = answer; \
        if (!expected.ready()) \
            return 0; \
        return checked(expected.verify(s->functions->function arguments)); \
    }
// Each row becomes one C function: derive_key gives vd_eng_p11_sess_derive_key, which calls
// C_DeriveKey from the session's function list. Parameters and arguments are parenthesised in the
// rows so that their commas don't split the macro's arguments, and rows must use the names s and
// h. The check is constructed before the module is called, because it notes capacities the call
// overwrites. No lock is taken here; the dealers hold a SessionLock around these calls. A new row
// whose function writes a length into a caller's buffer needs OutputLength, not NoAnswer.
VD_ENG_P11_SESSION_CALLS(VD_ENG_P11_DEFINE_CALL)
#undef VD_ENG_P11_DEFINE_CALL

} // extern "C"
