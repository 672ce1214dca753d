// The key-encryption key derived from a UKM with a fixed label.
#include "bytes.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_keywrap.h"

#include <cstring>

namespace {

constexpr size_t kKeySize = 32;

} // namespace

extern "C" {

int vd_crypt_derive_kek(vd_crypt_ctx* handle, unsigned char* key, size_t key_length, const unsigned char* ukm,
                        size_t ukm_length)
{
    if (handle == nullptr || key == nullptr || ukm == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (key_length != kKeySize || ukm_length < 8 || ukm_length > 16)
        return VD_CRYPT_INVALID_LENGTH;
    // Label 26 BD B8 78, the zero separator, then the UKM as seed.
    unsigned char data[5 + 16] = {0x26, 0xBD, 0xB8, 0x78, 0x00};
    std::memcpy(data + 5, ukm, ukm_length);
    unsigned char derived[kKeySize];
    const int status = vd_crypt_kdf_256(handle, key, kKeySize, data, 5 + ukm_length, derived, sizeof derived);
    if (status == VD_CRYPT_OK)
        std::memcpy(key, derived, kKeySize);
    vdgost::wipe(derived, sizeof derived);
    return status;
}

} // extern "C"
