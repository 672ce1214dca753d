// GOST R 34.10 signature verification on signatures from outside: the
// first byte picks a fixed key and whether the rest is checked over a fixed
// digest (EVP_PKEY_verify) or over a fixed message with the key's digest
// (EVP_DigestVerify). A signature that verifies must have the key's
// length, halves s and r in [1, q - 1], and stop verifying when a bit of
// it is flipped (every 61st bit, so that both halves are hit).
#include "GostFuzzKeys.h"
#include "FuzzInput.h"
#include "GostFuzzSupport.h"

#include "keys/KeyBinding.h"

#include <cstdint>
#include <cstring>

using namespace gostfuzz;
using vdengine::BignumPtr;

namespace {

const Bytes kMessage(kSignedMessage, kSignedMessage + std::strlen(kSignedMessage));

int verify(EVP_PKEY* key, bool overMessage, const Bytes& signature)
{
    if (overMessage)
        return enginetest::digestVerify(key, nullptr, kMessage, signature);
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (ctx == nullptr || EVP_PKEY_verify_init(ctx.get()) <= 0)
        return -1;
    return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), kSignedDigest,
                           static_cast<size_t>(EVP_PKEY_get_size(key) / 2));
}

// s and r, big-endian halves of the signature, both in [1, q - 1].
bool halvesInRange(EVP_PKEY* key, const Bytes& signature)
{
    const EC_KEY* ecKey = vdengine::vd_eng_pkey_ec_key(key);
    const BIGNUM* order = ecKey != nullptr ? EC_GROUP_get0_order(EC_KEY_get0_group(ecKey)) : nullptr;
    const int half = static_cast<int>(signature.size() / 2);
    BignumPtr s(BN_bin2bn(signature.data(), half, nullptr));
    BignumPtr r(BN_bin2bn(signature.data() + half, half, nullptr));
    return order != nullptr && s != nullptr && r != nullptr && !BN_is_zero(s.get()) && !BN_is_zero(r.get())
        && BN_cmp(s.get(), order) < 0 && BN_cmp(r.get(), order) < 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixedKeys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t selector = input.byte();
    const FixedKey& fixed = fixedKeys()[selector % fixedKeys().size()];
    const bool overMessage = (selector & 0x80) != 0;
    const Bytes signature = input.restBytes();
    if (verify(fixed.key, overMessage, signature) == 1) {
        if (signature.size() != static_cast<size_t>(EVP_PKEY_get_size(fixed.key)))
            finding("a signature of a wrong length verifies");
        if (!halvesInRange(fixed.key, signature))
            finding("a signature with a half outside [1, q - 1] verifies");
        for (size_t bit = 0; bit < signature.size() * 8; bit += 61) {
            Bytes flipped = signature;
            flipped[bit / 8] ^= static_cast<unsigned char>(1U << (bit % 8));
            if (verify(fixed.key, overMessage, flipped) == 1)
                finding("a signature still verifies with a bit flipped");
        }
    }
    clearErrors();
    return 0;
}
