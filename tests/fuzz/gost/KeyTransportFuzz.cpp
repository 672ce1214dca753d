// GOST key transport as EVP_PKEY_decrypt gets it from CMS, PKCS#7 and
// pkeyutl: GOST_KEY_TRANSPORT (RFC 4357: VKO and the CryptoPro key wrap)
// or PSKeyTransport (KEG and KImp15). The first byte picks the fixed
// recipient, the form and whether the recipient itself stands as the
// static sender; the rest is the transport's DER. What is received is a
// 32-byte key, and receiving it again gives the same key.
#include "FuzzInput.h"
#include "GostFuzzSupport.h"

#include <cstdint>

using namespace gostfuzz;

namespace {

constexpr const char* kForms[] = {nullptr, "magma", "kuznyechik"};

// The key received, or empty.
Bytes receive(EVP_PKEY* recipient, const char* cipher, bool staticSender, const Bytes& transport)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new(recipient, nullptr));
    if (ctx == nullptr || EVP_PKEY_decrypt_init(ctx.get()) <= 0
        || (cipher != nullptr && EVP_PKEY_CTX_ctrl_str(ctx.get(), "cipher", cipher) <= 0)
        || (staticSender && EVP_PKEY_derive_set_peer(ctx.get(), recipient) <= 0))
        return {};
    Bytes key(64);
    size_t length = key.size();
    if (EVP_PKEY_decrypt(ctx.get(), key.data(), &length, transport.data(), transport.size()) <= 0)
        return {};
    key.resize(length);
    return key;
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
    const FixedKey& recipient = fixedKeys()[selector % fixedKeys().size()];
    const char* form = kForms[(selector / 4) % 3];
    const bool staticSender = (selector & 0x80) != 0;
    const Bytes transport = input.restBytes();
    const Bytes key = receive(recipient.key, form, staticSender, transport);
    if (!key.empty()) {
        if (key.size() != 32)
            finding("a received key is not 32 bytes long");
        if (receive(recipient.key, form, staticSender, transport) != key)
            finding("the same transport gives another key");
    }
    clearErrors();
    return 0;
}
