// Ending a signing or decryption that PKCS#11 keeps active after a length
// query or CKR_BUFFER_TOO_SMALL, so that the session is free for the next
// operation.
#include "p11/P11Dealers.h"

#include "base/XtengErrors.h"
#include "p11/ModuleAnswers.h"

#include <algorithm>

namespace vdengine {

namespace {

// Room for any signature or decryption result the keys here give.
constexpr size_t kScratchSize = 4096;

bool lastWasBufferTooSmall()
{
    const unsigned long error = ERR_peek_last_error();
    return ERR_GET_LIB(error) == ERR_XTENG_library() && ERR_GET_REASON(error) == xteng::pkcs11_buffer_too_small;
}

// The call once more with no output and no length ends the operation on a
// module that follows PKCS#11 (any failure ends it). Some modules (SoftHSM2
// among them) refuse those arguments before they look at the operation and
// keep it; a call into a buffer of the known size ends it there, and finds
// nothing to do where the first call ended it already. Both calls' errors
// are dropped.
void endOperation(VD_ENG_P11_SESS* session, P11OutputCall call, const unsigned char* input, size_t inputLength,
                  size_t knownLength)
{
    ERR_set_mark();
    auto* data = const_cast<unsigned char*>(input);
    call(session, data, static_cast<CK_ULONG>(inputLength), nullptr, nullptr);
    if (knownLength <= kMaxAnswerLength) {
        SecureBuffer scratch(std::max(knownLength, kScratchSize));
        CK_ULONG length = static_cast<CK_ULONG>(scratch.size());
        if (scratch)
            call(session, data, static_cast<CK_ULONG>(inputLength), scratch.data(), &length);
    }
    ERR_pop_to_mark();
}

} // namespace

int vd_eng_p11_finishing_call(VD_ENG_P11_SESS* session, P11OutputCall call, const unsigned char* input,
                              size_t inputLength, unsigned char* output, size_t* outputLength)
{
    if (outputLength == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    CK_ULONG length = output != nullptr ? static_cast<CK_ULONG>(*outputLength) : 0;
    int done = call(session, const_cast<unsigned char*>(input), static_cast<CK_ULONG>(inputLength), output, &length);
    // A size beyond any result of the keys here is the module's fault, not
    // a buffer for the caller to make.
    if (done && output == nullptr && length > kMaxAnswerLength) {
        XTENG_RAISE(xteng::pkcs11_device_error);
        done = 0;
    }
    *outputLength = static_cast<size_t>(length);
    if (done && output != nullptr)
        return 1;
    if (done || output == nullptr || lastWasBufferTooSmall())
        endOperation(session, call, input, inputLength, static_cast<size_t>(length));
    return done && output == nullptr ? 1 : 0;
}

int vd_eng_p11_sign_on_token(VD_ENG_P11_SESS* session, CK_MECHANISM& mechanism, const TokenKeyObject& key,
                             const unsigned char* digest, size_t digestLength, unsigned char* signature,
                             size_t* signatureLength)
{
    SessionLock lock(session);
    if (!lock.locked())
        return 0;
    const int signedOnToken = vd_eng_p11_sess_sign_init(session, &mechanism, key.handle())
        && vd_eng_p11_finishing_call(session, vd_eng_p11_sess_sign, digest, digestLength, signature, signatureLength);
    return lock.unlock() && signedOnToken ? 1 : 0;
}

} // namespace vdengine
