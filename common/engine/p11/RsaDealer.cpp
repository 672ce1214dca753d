// The RSA dealer: signing and decryption on the token, the mechanism
// chosen by the padding.
#include "p11/P11Dealers.h"

#include "base/XtengErrors.h"

#include <openssl/obj_mac.h>

namespace vdengine {

// On success the mechanism only points at the OAEP or PSS parameters inside the padding record, so
// the record must outlive every use of it. PKCS #1 v1.5 and raw RSA pass no parameters.
int RsaDealer::mechanism(const PaddingRecord& padding, CK_MECHANISM& mechanism)
{
    switch (padding.padding) {
    case RSA_PKCS1_PADDING: mechanism = {CKM_RSA_PKCS, nullptr, 0}; return 1;
    case RSA_NO_PADDING: mechanism = {CKM_RSA_X_509, nullptr, 0}; return 1;
    case RSA_PKCS1_OAEP_PADDING:
        // OAEP without its parameters leaves the switch and fails like an unknown padding; PSS
        // does the same.
        if (padding.oaep == nullptr)
            break;
        mechanism = {CKM_RSA_PKCS_OAEP, const_cast<CK_RSA_PKCS_OAEP_PARAMS*>(padding.oaep), sizeof *padding.oaep};
        return 1;
    case RSA_PKCS1_PSS_PADDING:
        if (padding.pss == nullptr)
            break;
        mechanism = {CKM_RSA_PKCS_PSS, const_cast<CK_RSA_PKCS_PSS_PARAMS*>(padding.pss), sizeof *padding.pss};
        return 1;
    default: break;
    }
    XTENG_RAISE(xteng::pkcs11_mechanism_invalid);
    return 0;
}

// Both public operations end here, with the flag choosing the init and finishing calls as a pair.
// The key type and padding are checked before the lock, so a bad request never reaches the token.
int RsaDealer::run(const TokenKeyObject& key, const unsigned char* input, size_t inputLength, unsigned char* output,
                   size_t* outputLength, const PaddingRecord& padding, bool decrypting)
{
    if (key.algorithmNid() != NID_rsaEncryption) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    CK_MECHANISM chosen{};
    if (!mechanism(padding, chosen))
        return 0;
    // The init leaves an operation active in the session, so one lock must span it and the
    // finishing call; another thread's call in between would disturb it.
    SessionLock lock(session());
    if (!lock.locked())
        return 0;
    const int initialised = decrypting ? vd_eng_p11_sess_decrypt_init(session(), &chosen, key.handle())
                                       : vd_eng_p11_sess_sign_init(session(), &chosen, key.handle());
    const int done = initialised
        && vd_eng_p11_finishing_call(session(), decrypting ? vd_eng_p11_sess_decrypt : vd_eng_p11_sess_sign, input,
                                     inputLength, output, outputLength);
    // The unlock comes first so that it runs after a failed operation too; a failed unlock turns
    // success into 0.
    return lock.unlock() && done ? 1 : 0;
}

int RsaDealer::sign(const TokenKeyObject& key, const unsigned char* input, size_t inputLength, unsigned char* output,
                    size_t* outputLength, const PaddingRecord& padding)
{
    return run(key, input, inputLength, output, outputLength, padding, false);
}

int RsaDealer::decrypt(const TokenKeyObject& key, const unsigned char* input, size_t inputLength,
                       unsigned char* output, size_t* outputLength, const PaddingRecord& padding)
{
    return run(key, input, inputLength, output, outputLength, padding, true);
}

} // namespace vdengine
