// The ASN.1 parameters of the engine's ciphers (GOST 28147-89: IV and
// parameter set; Magma and Kuznyechik: the UKM), read with
// EVP_CIPHER_asn1_to_param as CMS and PKCS#7 read their content encryption
// algorithm. The input is the DER of the parameters' ASN.1 value, read by
// every cipher in turn. Parameters a cipher reads must be written back,
// read again and written to the same bytes, and two contexts set from them
// with the same key must decrypt alike.
#include "GostFuzzSupport.h"

#include "symmetric/CipherTable.h"

#include <cstdint>

using namespace gostfuzz;

namespace {

using Asn1TypePtr = vdengine::OsslPtr<ASN1_TYPE, ASN1_TYPE_free>;

const unsigned char kKey[32] = {0x8d, 0x2b, 0x1f, 0x5a, 0x03, 0x77, 0xe1, 0x42, 0x99, 0x10, 0x6c,
                                0xd4, 0x3e, 0xa8, 0x55, 0x0b, 0xf2, 0x67, 0x19, 0xc0, 0x4b, 0x86,
                                0x2d, 0xe9, 0x31, 0x5f, 0xb7, 0x0a, 0x7c, 0xd3, 0x68, 0xe4};

// A decrypting context of the cipher with the parameters read; null when
// the cipher refuses them.
CipherCtxPtr readParams(const EVP_CIPHER* cipher, ASN1_TYPE* params)
{
    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (ctx == nullptr || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_asn1_to_param(ctx.get(), params) <= 0)
        return nullptr;
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, kKey, nullptr) != 1)
        finding("a context with parameters read takes no key");
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return ctx;
}

Bytes writeParams(EVP_CIPHER_CTX* ctx)
{
    Asn1TypePtr params(ASN1_TYPE_new());
    unsigned char* der = nullptr;
    const int length = params != nullptr && EVP_CIPHER_param_to_asn1(ctx, params.get()) > 0
        ? i2d_ASN1_TYPE(params.get(), &der)
        : -1;
    if (length <= 0)
        finding("parameters a cipher read are not written back");
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

Asn1TypePtr decodeType(const Bytes& der)
{
    const unsigned char* cursor = der.data();
    return Asn1TypePtr(d2i_ASN1_TYPE(nullptr, &cursor, static_cast<long>(der.size())));
}

Bytes decryptBlocks(EVP_CIPHER_CTX* ctx)
{
    Bytes in(64, 0xA5);
    Bytes out(in.size() + 32);
    int length = 0;
    if (EVP_DecryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size())) != 1)
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

void checkCipher(int nid, ASN1_TYPE* params)
{
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(nid);
    if (cipher == nullptr)
        return;
    CipherCtxPtr ctx = readParams(cipher, params);
    if (ctx == nullptr)
        return;
    const Bytes written = writeParams(ctx.get());
    Asn1TypePtr writtenParams = decodeType(written);
    CipherCtxPtr again = writtenParams != nullptr ? readParams(cipher, writtenParams.get()) : nullptr;
    if (again == nullptr || writeParams(again.get()) != written)
        finding("written parameters do not read back to the same bytes");
    if (decryptBlocks(ctx.get()) != decryptBlocks(again.get()))
        finding("contexts set from the same parameters decrypt differently");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bindEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Asn1TypePtr params = decodeType(Bytes(data, data + size));
    if (params != nullptr)
        for (const vdengine::CipherRow& row : vdengine::kCipherTable)
            checkCipher(row.nid, params.get());
    clearErrors();
    return 0;
}
