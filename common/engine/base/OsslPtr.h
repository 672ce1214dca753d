// Owners of OpenSSL objects and of engine-allocated buffers.
#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <memory>
#include <new>

namespace vdengine {

template <auto Free>
struct OsslDeleter {
    template <typename T>
    void operator()(T* object) const
    {
        Free(object);
    }
};

template <typename T, auto Free>
using OsslPtr = std::unique_ptr<T, OsslDeleter<Free>>;

using BignumPtr = OsslPtr<BIGNUM, BN_clear_free>;
using BnCtxPtr = OsslPtr<BN_CTX, BN_CTX_free>;
using EcKeyPtr = OsslPtr<EC_KEY, EC_KEY_free>;
using EcGroupPtr = OsslPtr<EC_GROUP, EC_GROUP_free>;
using EcPointPtr = OsslPtr<EC_POINT, EC_POINT_free>;
using EcdsaSigPtr = OsslPtr<ECDSA_SIG, ECDSA_SIG_free>;
using EvpPkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using RsaPtr = OsslPtr<RSA, RSA_free>;
using Asn1ObjectPtr = OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1StringPtr = OsslPtr<ASN1_STRING, ASN1_STRING_free>;
using Asn1OctetStringPtr = OsslPtr<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;

// A buffer from OpenSSL's allocator, wiped when it goes. Empty when the
// allocation failed.
class SecureBuffer {
public:
    SecureBuffer() = default;
    explicit SecureBuffer(size_t size)
        : data_(static_cast<unsigned char*>(OPENSSL_zalloc(size == 0 ? 1 : size))), size_(data_ ? size : 0)
    {
    }
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;
    SecureBuffer(SecureBuffer&& other) noexcept : data_(other.data_), size_(other.size_)
    {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    SecureBuffer& operator=(SecureBuffer&& other) noexcept
    {
        if (this != &other) {
            reset();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~SecureBuffer() { reset(); }

    explicit operator bool() const { return data_ != nullptr; }
    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }

    void reset()
    {
        OPENSSL_clear_free(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

private:
    unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// Engine objects live in OpenSSL's heap; a failed allocation gives a null
// new-expression instead of an exception. makeNothrow (base/MakeNothrow.h)
// makes them into their owners.
struct EngineAllocated {
    static void* operator new(size_t size) noexcept { return OPENSSL_malloc(size); }
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return OPENSSL_malloc(size); }
    static void operator delete(void* p) noexcept { OPENSSL_free(p); }
    // Pairs the nothrow form; called only by a constructor that throws.
    static void operator delete(void* p, const std::nothrow_t&) noexcept { OPENSSL_free(p); }
};

} // namespace vdengine
