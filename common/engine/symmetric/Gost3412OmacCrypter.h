// The crypter of the authenticated ciphers magma-ctr-acpkm-omac and
// kuznyechik-ctr-acpkm-omac: CTR-ACPKM encryption and an OMAC of the
// plaintext under two keys derived from the cipher's key with KDF_TREE; the
// MAC, encrypted with the keystream that follows the data, is the tag.
#pragma once

#include "symmetric/Crypter.h"

#include <cstdint>

namespace vdengine {

class Gost3412OmacCrypter final : public Crypter {
public:
    Gost3412OmacCrypter(EVP_CIPHER_CTX* ctx, const CipherRow& row);
    ~Gost3412OmacCrypter() override;

    std::unique_ptr<Crypter> clone(EVP_CIPHER_CTX* destination) const override;
    int init(const unsigned char* key, const unsigned char* iv) override;
    // The data's length, 0 for empty data, -1 on failure; a null input of
    // length 0 finishes: the tag is made (encrypting) or checked.
    int doCipher(unsigned char* output, const unsigned char* input, size_t length) override;
    int control(int type, int p1, void* p2) override;
    int paramsToAsn1(ASN1_TYPE* params) override;
    int asn1ToParams(ASN1_TYPE* params) override;

protected:
    int libraryType() const override;
    void modeParams(vd_crypt_cipher_params& params) const override;

private:
    static constexpr size_t kMaxTag = 16;

    size_t tagLength() const;
    size_t counterLength() const;
    int prepareCiphers();
    int finish();
    int controlUnprotected(int p1, void* p2);

    uint64_t sectionSize_;
    CipherCtxPtr mac_;
    unsigned char tag_[kMaxTag] = {};
};

} // namespace vdengine
