// The crypter of Magma and Kuznyechik in the modes of GOST R 34.13-2015 and
// CTR-ACPKM, with TLSTREE re-keying from a key tree over the cipher's key.
#pragma once

#include "symmetric/Crypter.h"

#include <cstdint>

namespace vdengine {

class Gost3412Crypter final : public Crypter {
public:
    Gost3412Crypter(EVP_CIPHER_CTX* ctx, const CipherRow& row);

    // A crypter with its key tree, or null with the reason raised.
    static std::unique_ptr<Crypter> create(EVP_CIPHER_CTX* ctx, const CipherRow& row);

    std::unique_ptr<Crypter> clone(EVP_CIPHER_CTX* destination) const override;
    int init(const unsigned char* key, const unsigned char* iv) override;
    int control(int type, int p1, void* p2) override;
    int paramsToAsn1(ASN1_TYPE* params) override;
    int asn1ToParams(ASN1_TYPE* params) override;

protected:
    int libraryType() const override;
    void modeParams(vd_crypt_cipher_params& params) const override;
    int setKey(const unsigned char* key) override;

private:
    bool acpkm() const;
    int controlSection(int p1, void* p2);
    int controlTlsTree(int p1, void* p2);

    uint64_t sectionSize_;
    KeyTreePtr keyTree_;
};

} // namespace vdengine
