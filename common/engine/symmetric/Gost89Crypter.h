// The crypter of the GOST 28147-89 ciphers (CFB, counter, CBC, ECB): an
// S-box set chosen by a parameter-set NID and CryptoPro key meshing that a
// control can switch off.
#pragma once

#include "symmetric/Crypter.h"

namespace vdengine {

class Gost89Crypter final : public Crypter {
public:
    Gost89Crypter(EVP_CIPHER_CTX* ctx, const CipherRow& row);

    std::unique_ptr<Crypter> clone(EVP_CIPHER_CTX* destination) const override;
    int control(int type, int p1, void* p2) override;
    int paramsToAsn1(ASN1_TYPE* params) override;
    int asn1ToParams(ASN1_TYPE* params) override;

protected:
    int libraryType() const override;
    void modeParams(vd_crypt_cipher_params& params) const override;

private:
    int meshing_ = -1; // 0: no key meshing; above 0: its section size
    int paramset_;
};

} // namespace vdengine
