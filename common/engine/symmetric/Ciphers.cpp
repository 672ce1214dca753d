/*
 * Builds an EVP_CIPHER for each table row the running OpenSSL is new enough for and offers them to
 * the engine through one selector. EVP then calls the callbacks here, which fetch the crypter from
 * the context's CipherData and forward the work to it. EVP_CTRL_INIT creates that crypter,
 * EVP_CTRL_COPY clones it and cleanup deletes it, so the init control has to come before any other
 * work. The methods sit in one shared set, filled at registration and emptied at release or when
 * registration fails.
 */
#include "symmetric/Ciphers.h"

#include "symmetric/AlgorithmSupport.h"
#include "symmetric/CipherTable.h"
#include "symmetric/Gost3412Crypter.h"
#include "symmetric/Gost3412OmacCrypter.h"
#include "symmetric/Gost89Crypter.h"
#include "symmetric/RegisteredMethods.h"
#include "base/MakeNothrow.h"
#include "base/XtengErrors.h"

#include <openssl/objects.h>

#include <memory>

namespace vdengine {

namespace {

// What an engine cipher context holds; the context owns the crypter.
struct CipherData {
    // A raw pointer, because EVP allocates this struct as zeroed bytes, copies it bytewise and
    // runs no constructor or destructor on it.
    Crypter* crypter;
};

RegisteredMethods<EVP_CIPHER, kCipherTable.size(), EVP_CIPHER_meth_free> registered;
// The names are removed at release only by the copy that added them.
bool namesPublished = false;

CipherData* dataOf(EVP_CIPHER_CTX* ctx)
{
    auto* data = static_cast<CipherData*>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    if (data == nullptr)
        XTENG_RAISE(xteng::wrong_context);
    return data;
}

// Null with wrong_context raised in both cases: no cipher data at all, or data whose crypter was
// not created.
Crypter* crypterOf(EVP_CIPHER_CTX* ctx)
{
    CipherData* data = dataOf(ctx);
    if (data == nullptr)
        return nullptr;
    if (data->crypter == nullptr)
        XTENG_RAISE(xteng::wrong_context);
    return data->crypter;
}

// The context data keeps no row, so the row is found again from the NID of the cipher set on the
// context.
std::unique_ptr<Crypter> newCrypter(EVP_CIPHER_CTX* ctx)
{
    const CipherRow* row = vd_eng_cipher_row(EVP_CIPHER_CTX_get_nid(ctx));
    if (row == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return nullptr;
    }
    switch (row->family) {
    case CrypterFamily::gost89: return makeNothrow<Gost89Crypter>(ctx, *row);
    case CrypterFamily::gost3412Omac: return makeNothrow<Gost3412OmacCrypter>(ctx, *row);
    case CrypterFamily::gost3412: return Gost3412Crypter::create(ctx, *row);
    }
    XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// Key or IV may be null, since EVP lets a caller set them in separate calls and the row flags make
// it call init even without a key.
int cipherInit(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int)
{
    Crypter* crypter = crypterOf(ctx);
    return crypter != nullptr ? crypter->init(key, iv) : 0;
}

int cipherDo(EVP_CIPHER_CTX* ctx, unsigned char* output, const unsigned char* input, size_t length)
{
    Crypter* crypter = crypterOf(ctx);
    return crypter != nullptr ? crypter->doCipher(output, input, length) : 0;
}

int cipherCleanup(EVP_CIPHER_CTX* ctx)
{
    // Read directly and not through dataOf: a context without data is no error during cleanup.
    auto* data = static_cast<CipherData*>(EVP_CIPHER_CTX_get_cipher_data(ctx));
    if (data != nullptr) {
        delete data->crypter;
        // EVP frees the struct itself afterwards; the null keeps a repeated cleanup from deleting
        // the crypter twice.
        data->crypter = nullptr;
    }
    return 1;
}

int cipherSetAsn1(EVP_CIPHER_CTX* ctx, ASN1_TYPE* params)
{
    Crypter* crypter = crypterOf(ctx);
    return crypter != nullptr ? crypter->paramsToAsn1(params) : 0;
}

int cipherGetAsn1(EVP_CIPHER_CTX* ctx, ASN1_TYPE* params)
{
    Crypter* crypter = crypterOf(ctx);
    return crypter != nullptr ? crypter->asn1ToParams(params) : 0;
}

// The source's crypter cloned into the destination, whose data is still a
// byte copy of the source's.
int copyCrypter(EVP_CIPHER_CTX* source, EVP_CIPHER_CTX* destination)
{
    auto* to = destination != nullptr ? static_cast<CipherData*>(EVP_CIPHER_CTX_get_cipher_data(destination))
                                      : nullptr;
    if (to == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    // Cleared before anything can fail: the copied pointer is still the source's crypter, and
    // cleaning up the destination would delete it under the source.
    to->crypter = nullptr;
    Crypter* from = crypterOf(source);
    if (from == nullptr)
        return 0;
    to->crypter = from->clone(destination).release();
    return to->crypter != nullptr ? 1 : 0;
}

int cipherControl(EVP_CIPHER_CTX* ctx, int type, int p1, void* p2)
{
    switch (type) {
    case EVP_CTRL_INIT: {
        CipherData* data = dataOf(ctx);
        if (data == nullptr)
            return 0;
        // A repeated init control replaces the crypter without leaking the old one. If the new one
        // cannot be made, null is stored and later calls fail in crypterOf.
        delete data->crypter;
        data->crypter = newCrypter(ctx).release();
        return data->crypter != nullptr ? 1 : 0;
    }
    // PBES2 set-up asks the cipher which PRF to use with PBKDF2; the answer needs no crypter.
    case EVP_CTRL_PBE_PRF_NID:
        if (p2 == nullptr)
            return 0;
        *static_cast<int*>(p2) = NID_id_tc26_hmac_gost_3411_2012_512;
        return 1;
    // Here ctx is the source and p2 the destination.
    case EVP_CTRL_COPY:
        return copyCrypter(ctx, static_cast<EVP_CIPHER_CTX*>(p2));
    default: {
        Crypter* crypter = crypterOf(ctx);
        return crypter != nullptr ? crypter->control(type, p1, p2) : 0;
    }
    }
}

EVP_CIPHER* makeCipher(const CipherRow& row)
{
    EVP_CIPHER* cipher = EVP_CIPHER_meth_new(row.nid, row.blockSize, kCipherKeyLength);
    if (cipher == nullptr)
        return nullptr;
    // The context size given here makes EVP allocate a CipherData for each context. The first
    // setter that fails ends the chain, and the half-built method is freed below.
    const bool made = EVP_CIPHER_meth_set_iv_length(cipher, row.ivLength)
        && EVP_CIPHER_meth_set_flags(cipher, vd_eng_cipher_flags(row)) && EVP_CIPHER_meth_set_init(cipher, cipherInit)
        && EVP_CIPHER_meth_set_do_cipher(cipher, cipherDo) && EVP_CIPHER_meth_set_cleanup(cipher, cipherCleanup)
        && EVP_CIPHER_meth_set_impl_ctx_size(cipher, sizeof(CipherData))
        && EVP_CIPHER_meth_set_set_asn1_params(cipher, cipherSetAsn1)
        && EVP_CIPHER_meth_set_get_asn1_params(cipher, cipherGetAsn1)
        && EVP_CIPHER_meth_set_ctrl(cipher, cipherControl);
    if (!made) {
        EVP_CIPHER_meth_free(cipher);
        return nullptr;
    }
    return cipher;
}

// Follows the ENGINE selector protocol: with a null cipher pointer the caller wants the list of
// NIDs, otherwise the method for the NID.
int selectCipher(ENGINE*, const EVP_CIPHER** cipher, const int** nids, int nid)
{
    return registered.select(cipher, nids, nid);
}

// The alias bit marks the entry's data as another name, not a method pointer. OBJ_NAME_remove
// ignores that bit, so removal passes the plain type.
constexpr int kAliasType = OBJ_NAME_TYPE_CIPHER_METH | OBJ_NAME_ALIAS;

bool removeAliases(size_t count)
{
    bool removed = true;
    // Runs backwards over the first count aliases: a count of 2 removes index 1, then 0. Testing
    // before the decrement keeps the unsigned index from wrapping at 0.
    for (size_t i = count; i-- > 0;)
        removed = OBJ_NAME_remove(kCipherAliases[i].alias, OBJ_NAME_TYPE_CIPHER_METH) && removed;
    return removed;
}

bool removeNames(int count)
{
    bool removed = true;
    for (int i = count - 1; i >= 0; --i)
        removed = vd_eng_remove_names(registered.nid(i), OBJ_NAME_TYPE_CIPHER_METH) && removed;
    return removed;
}

// Takes back the given number of names and aliases. The names go before the methods are freed,
// because the name table points to the methods and removeNames reads the NIDs from the registered
// set. Returns 0 so that callers can return it as their own failure.
int undoRegistration(ENGINE* engine, int namesAdded, size_t aliasesAdded)
{
    removeAliases(aliasesAdded);
    removeNames(namesAdded);
    registered.freeAll();
    ENGINE_set_ciphers(engine, nullptr);
    return 0;
}

} // namespace

int vd_eng_make_ciphers(ENGINE* engine, bool publishNames)
{
    if (!ENGINE_set_ciphers(engine, selectCipher))
        return 0;
    const unsigned long version = OpenSSL_version_num();
    for (const CipherRow& row : kCipherTable) {
        // A version of 0x1010100f skips the two kGate300 rows and registers 17 ciphers, so later
        // loops use registered.count() and not the table size.
        if (version < row.gate)
            continue;
        EVP_CIPHER* cipher = makeCipher(row);
        if (cipher == nullptr)
            return undoRegistration(engine, 0, 0);
        registered.add(row.nid, cipher);
    }
    if (!publishNames)
        return 1;
    // A failing cipher may have got its short name before its long one
    // failed: its names go too.
    for (int i = 0; i < registered.count(); ++i)
        if (!EVP_add_cipher(registered.method(i)))
            return undoRegistration(engine, i + 1, 0);
    // Aliases follow the ciphers whose names they refer to. When alias i fails, only the i aliases
    // before it are removed: a failure at 2 takes back 1 and 0.
    for (size_t i = 0; i < kCipherAliases.size(); ++i)
        if (!OBJ_NAME_add(kCipherAliases[i].alias, kAliasType, kCipherAliases[i].name))
            return undoRegistration(engine, registered.count(), i);
    namesPublished = true;
    return 1;
}

int vd_eng_release_ciphers(ENGINE* engine)
{
    bool released = true;
    if (namesPublished) {
        released = removeAliases(kCipherAliases.size());
        released = removeNames(registered.count()) && released;
        namesPublished = false;
    }
    // Freed only after the names are gone, as the name table would otherwise keep pointers to
    // freed methods.
    registered.freeAll();
    // The selector is cleared even when a name could not be removed; the earlier failure still
    // shows in the result.
    released = ENGINE_set_ciphers(engine, nullptr) && released;
    return released ? 1 : 0;
}

} // namespace vdengine
