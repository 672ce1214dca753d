/*
 * Encrypts in CTR-ACPKM and authenticates the plaintext with a MAC. The caller's key is only a
 * root: the first data derives an encryption key and a MAC key from it and the tail of the IV, and
 * starts one library context for each. Data calls then feed both contexts, and a call with null
 * input and zero length ends the message by making or checking the tag. The tag passes through
 * tag_, which controls read and write directly or as a CMS attribute; for decryption it must be
 * set before the ending call.
 */
#include "symmetric/Gost3412OmacCrypter.h"

#include "symmetric/AlgorithmSupport.h"
#include "base/CryptHandle.h"
#include "base/MakeNothrow.h"
#include "base/OsslPtr.h"
#include "base/XtengErrors.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_mac.h"
#include "vd_crypt_modes.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <climits>
#include <cstring>
#include <utility>

namespace vdengine {

namespace {

// The unprotected attribute of a CMS message that carries the tag.
constexpr const char* kTagAttributeOid = "1.2.643.7.1.0.6.1.1";
// The IV's last bytes are the seed for key derivation and those before them the counter, so a
// 16-byte IV would split into 8 and 8.
constexpr size_t kSeedLength = 8;
constexpr unsigned char kKdfLabel[] = {'k', 'd', 'f', ' ', 't', 'r', 'e', 'e'};

bool isMagma(int nid)
{
    return nid == NID_magma_ctr_acpkm_omac;
}

} // namespace

Gost3412OmacCrypter::Gost3412OmacCrypter(EVP_CIPHER_CTX* ctx, const CipherRow& row)
    : Crypter(ctx, row), sectionSize_(isMagma(row.nid) ? 8192 : 262144)
{
}

Gost3412OmacCrypter::~Gost3412OmacCrypter()
{
    OPENSSL_cleanse(tag_, sizeof tag_);
}

size_t Gost3412OmacCrypter::tagLength() const
{
    // One block of the cipher.
    return isMagma(nid()) ? 8 : 16;
}

size_t Gost3412OmacCrypter::counterLength() const
{
    return ivLength() - kSeedLength;
}

std::unique_ptr<Crypter> Gost3412OmacCrypter::clone(EVP_CIPHER_CTX* destination) const
{
    std::unique_ptr<Gost3412OmacCrypter> copy = makeNothrow<Gost3412OmacCrypter>(destination, row_);
    if (copy == nullptr)
        return nullptr;
    copy->sectionSize_ = sectionSize_;
    std::memcpy(copy->tag_, tag_, sizeof tag_);
    // cloneInto knows only the cipher context, so the MAC's running state is duplicated here.
    // Before the first data there is none to copy.
    if (mac_ != nullptr) {
        copy->mac_ = vd_eng_dup_cipher_ctx(mac_.get());
        if (copy->mac_ == nullptr)
            return nullptr;
    }
    if (!cloneInto(*copy))
        return nullptr;
    return copy;
}

int Gost3412OmacCrypter::libraryType() const
{
    return isMagma(nid()) ? VD_CRYPT_MAGMA : VD_CRYPT_KUZNYECHIK;
}

void Gost3412OmacCrypter::modeParams(vd_crypt_cipher_params& params) const
{
    Crypter::modeParams(params);
    // Overrides the full length set by the base class: the seed must not reach the cipher as part
    // of its counter.
    params.iv_len = counterLength();
    params.meshing = VD_CRYPT_MESH_ACPKM;
    params.section_size = sectionSize_;
}

int Gost3412OmacCrypter::init(const unsigned char* key, const unsigned char* iv)
{
    // A new key restarts both contexts together. Without a key the MAC stays, since the base class
    // refuses a new IV once the cipher has started.
    if (key != nullptr)
        mac_.reset();
    return Crypter::init(key, iv);
}

// Takes the place of Crypter::prepareCipher, which would encrypt with the root key itself. Both
// contexts stay local until their inits succeed, so a failure leaves the key copy for another try.
int Gost3412OmacCrypter::prepareCiphers()
{
    if (keyCopy() == nullptr) {
        XTENG_RAISE(xteng::crypt_not_initialized);
        return 0;
    }
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    if (handle == nullptr)
        return 0;
    vd_crypt_cipher_params params{};
    modeParams(params);
    CipherCtxPtr cipher = vd_eng_new_cipher_ctx(handle, libraryType());
    if (cipher == nullptr)
        return 0;
    CipherCtxPtr mac = vd_eng_new_cipher_ctx(handle, libraryType());
    if (mac == nullptr)
        return 0;
    // The encryption key, then the MAC key, from the key and the IV's seed.
    unsigned char data[sizeof kKdfLabel + 1 + kSeedLength];
    // The label's 8 bytes, a zero byte and the 8 seed bytes make 17 in all. The label array has no
    // terminator, so the zero is written by hand.
    std::memcpy(data, kKdfLabel, sizeof kKdfLabel);
    data[sizeof kKdfLabel] = 0;
    std::memcpy(data + sizeof kKdfLabel + 1, currentIv() + counterLength(), kSeedLength);
    unsigned char keys[2 * kGostKeySize];
    // One derivation fills both halves of keys: the first is for the cipher, the second for the
    // MAC.
    int status = vd_crypt_kdf_tree(handle, keyCopy(), kCipherKeyLength, data, sizeof data, 1, sizeof keys, 0,
                                   sizeof keys, keys);
    if (status == VD_CRYPT_OK) {
        const vd_crypt_mac_params macParams{};
        status = vd_crypt_mac_init(mac.get(), keys + kGostKeySize, kGostKeySize, &macParams);
    }
    const bool encrypt = EVP_CIPHER_CTX_is_encrypting(ctx_) != 0;
    if (status == VD_CRYPT_OK)
        status = encrypt ? vd_crypt_encrypt_init(cipher.get(), keys, kGostKeySize, &params)
                         : vd_crypt_decrypt_init(cipher.get(), keys, kGostKeySize, &params);
    // Comes before the status check so that the derived keys are overwritten on failure as well.
    vd_eng_overwrite_random(keys, sizeof keys);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    takeLibraryContext(std::move(cipher), encrypt);
    mac_ = std::move(mac);
    return 1;
}

// Ends the message and returns 0, as no output bytes are produced here. The tag is encrypted as a
// continuation of the data's keystream, so this must follow the last data call.
int Gost3412OmacCrypter::finish()
{
    unsigned char* tag = tag_;
    const size_t length = tagLength();
    if (encrypting()) {
        size_t written = length;
        int status = vd_crypt_mac_final(mac_.get(), tag, &written);
        if (status == VD_CRYPT_OK)
            status = vd_crypt_encrypt_update_inplace(library(), tag, length);
        if (status != VD_CRYPT_OK) {
            XTENG_RAISE_STATUS(status);
            return -1;
        }
        return 0;
    }
    unsigned char computed[kMaxTag];
    size_t written = length;
    // tag_ holds the encrypted tag from the caller and is decrypted in place, so afterwards it
    // contains the plain value.
    int status = vd_crypt_decrypt_update_inplace(library(), tag, length);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_mac_final(mac_.get(), computed, &written);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return -1;
    }
    // CRYPTO_memcmp takes the same time wherever the first difference lies, unlike memcmp.
    const bool match = CRYPTO_memcmp(computed, tag, length) == 0;
    OPENSSL_cleanse(computed, sizeof computed);
    if (!match) {
        XTENG_RAISE(xteng::crypt_invalid_signature);
        return -1;
    }
    return 0;
}

int Gost3412OmacCrypter::doCipher(unsigned char* output, const unsigned char* input, size_t length)
{
    // The length is returned as an int, so a larger one could not be reported.
    if (length > INT_MAX) {
        XTENG_RAISE(xteng::crypt_invalid_length);
        return -1;
    }
    // Runs for the ending call too, so an empty message still has both contexts when finish needs
    // them.
    if ((!initialised() || mac_ == nullptr) && !prepareCiphers())
        return -1;
    if (input == nullptr)
        return length == 0 ? finish() : -1;
    // An empty piece with a non-null input is not the end of the message.
    if (length == 0)
        return 0;
    int status = VD_CRYPT_OK;
    if (encrypting()) {
        // The MAC covers plaintext, so it runs before encryption, which may overwrite the input in
        // place. Decryption goes the other way round and reads the output.
        status = vd_crypt_mac_update(mac_.get(), input, length);
        if (status == VD_CRYPT_OK && !update(output, input, length))
            return -1;
    } else {
        if (!update(output, input, length))
            return -1;
        status = vd_crypt_mac_update(mac_.get(), output, length);
    }
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return -1;
    }
    return static_cast<int>(length);
}

// A non-zero p1 adds tag_ to the caller's attributes, which fits after encryption; zero loads tag_
// from them, which must happen before decryption ends.
int Gost3412OmacCrypter::controlUnprotected(int p1, void* p2)
{
    auto* attributes = static_cast<STACK_OF(X509_ATTRIBUTE)*>(p2);
    Asn1ObjectPtr oid(OBJ_txt2obj(kTagAttributeOid, 1));
    if (oid == nullptr || attributes == nullptr)
        return -1;
    const int length = static_cast<int>(tagLength());
    // The caller's stack must already exist: a null one is refused above, because a stack created
    // here would be reachable only through the local pointer.
    if (p1 != 0)
        return X509at_add1_attr_by_OBJ(&attributes, oid.get(), V_ASN1_OCTET_STRING, tag_, length) != nullptr ? 1 : -1;
    const int index = X509at_get_attr_by_OBJ(attributes, oid.get(), -1);
    if (index < 0)
        return -1;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(X509at_get_attr(attributes, index), 0);
    // Type and exact length are checked before the copy into tag_; a shorter or longer value is
    // refused.
    if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_OCTET_STRING
        || ASN1_STRING_length(value->value.octet_string) != length)
        return -1;
    std::memcpy(tag_, ASN1_STRING_get0_data(value->value.octet_string), tagLength());
    return 1;
}

int Gost3412OmacCrypter::control(int type, int p1, void* p2)
{
    const int length = static_cast<int>(tagLength());
    switch (type) {
    case EVP_CTRL_AEAD_GET_TAG:
    case EVP_CTRL_AEAD_SET_TAG:
        // The caller must name the exact tag length, 8 for Magma and 16 for Kuznyechik; truncated
        // tags are not accepted.
        if (p1 != length || p2 == nullptr)
            return 0;
        if (type == EVP_CTRL_AEAD_GET_TAG)
            std::memcpy(p2, tag_, tagLength());
        else
            std::memcpy(tag_, p2, tagLength());
        return 1;
    case EVP_CTRL_AEAD_TLS1_AAD:
        // Only the tag length is reported, and only when p1 is zero; no header data is taken in.
        if (p1 != 0 || p2 == nullptr)
            return 0;
        *static_cast<int*>(p2) = length;
        return 1;
    case EVP_CTRL_KEY_MESH:
        if (p1 != 0 && p2 == nullptr) {
            // Read when the contexts are next built, so a change after the first data waits for a
            // new key.
            sectionSize_ = static_cast<uint64_t>(static_cast<unsigned>(p1));
            return 1;
        }
        if (p1 == 0 && p2 != nullptr) {
            *static_cast<uint64_t*>(p2) = sectionSize_;
            return 1;
        }
        return 0;
    case EVP_CTRL_PROCESS_UNPROTECTED:
        return controlUnprotected(p1, p2);
    default:
        return 0;
    }
}

int Gost3412OmacCrypter::paramsToAsn1(ASN1_TYPE* params)
{
    // The whole IV, counter and seed together, is the UKM, since the receiver needs both parts to
    // derive the same keys.
    return vd_eng_set_2015_params(params, currentIv(), ivLength());
}

int Gost3412OmacCrypter::asn1ToParams(ASN1_TYPE* params)
{
    const ASN1_STRING* sequence = parameterSequence(params);
    if (sequence == nullptr)
        return -1;
    Cipher2015ParamsPtr gost = vd_eng_read_2015_params(sequence, ivLength());
    if (gost == nullptr)
        return 0;
    // Must come before the first data, because the seed in these bytes decides both derived keys;
    // parameterSequence refuses a started crypter.
    std::memcpy(currentIv(), ASN1_STRING_get0_data(gost->ukm), ivLength());
    return 1;
}

} // namespace vdengine
