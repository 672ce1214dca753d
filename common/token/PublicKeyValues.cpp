#include "token/PublicKeyValues.h"

#include <openssl/obj_mac.h>

#include "core/KestrixException.h"
#include "token/OpensslOwners.h"

namespace Kestrix {

bool isRsaKey(const EVP_PKEY* key)
{
    return EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
}

bool isGostKey(const EVP_PKEY* key)
{
    const int type = EVP_PKEY_get_base_id(key);
    return type == NID_id_GostR3410_2012_256 || type == NID_id_GostR3410_2012_512;
}

std::vector<std::uint8_t> publicKeyValue(EVP_PKEY* key)
{
    X509_PUBKEY* encoded = nullptr;
    if (X509_PUBKEY_set(&encoded, key) != 1) {
        throw OpensslError("Can't get pubkey from EVP_PKEY");
    }
    const X509PubkeyOwner owner(encoded);
    const unsigned char* bytes = nullptr;
    int length = 0;
    if (X509_PUBKEY_get0_param(nullptr, &bytes, &length, nullptr, encoded) != 1 || bytes == nullptr) {
        throw OpensslError("Can't get pubkey value");
    }
    // Tag, then a short length (up to 0x7F; 0x80 is taken as short too) or
    // 0x81..0x84 followed by that many length bytes. Bytes that are no
    // OCTET STRING (another kind of key) may claim a header longer than
    // themselves.
    const std::size_t size = static_cast<std::size_t>(length);
    if (size < 2) {
        throw OpensslError("Can't get pubkey value");
    }
    const std::size_t header = bytes[1] <= 0x80 ? 2 : std::size_t{bytes[1]} - 0x7E;
    if (header > size) {
        throw OpensslError("Can't get pubkey value");
    }
    return std::vector<std::uint8_t>(bytes + header, bytes + size);
}

std::vector<std::uint8_t> rsaKeyParameter(const EVP_PKEY* key, const std::string& name)
{
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name.c_str(), &number) != 1 || number == nullptr) {
        throw OpensslError("Failed while getting BIGNUM");
    }
    const BignumOwner owner(number);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    if (BN_bn2bin(number, bytes.data()) == 0) {
        throw OpensslError("Failed while assigning BIGNUM");
    }
    if (EVP_PKEY_get_size(key) == 0) {
        throw OpensslError("Failed while getting RSA size");
    }
    return bytes;
}

} // namespace Kestrix
