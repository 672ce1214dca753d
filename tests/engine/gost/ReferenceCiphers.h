// The same steps done by GnuTLS and libgcrypt, for the cross-checks of the
// tests linked with both.
#pragma once

#include "GostTestSupport.h"

#include <gcrypt.h>
#include <gnutls/crypto.h>

#include <gtest/gtest.h>

namespace gosttest {

// plain encrypted with one of GnuTLS's ciphers; empty if it has none such.
inline Bytes gnutlsEncrypt(gnutls_cipher_algorithm_t algorithm, const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    gnutls_cipher_hd_t h;
    gnutls_datum_t keyDatum{const_cast<uint8_t*>(key.data()), unsigned(key.size())};
    gnutls_datum_t ivDatum{const_cast<uint8_t*>(iv.data()), unsigned(iv.size())};
    if (gnutls_cipher_init(&h, algorithm, &keyDatum, &ivDatum) != 0) {
        ADD_FAILURE() << "GnuTLS cannot start cipher " << algorithm;
        return {};
    }
    Bytes out(plain.size());
    gnutls_cipher_encrypt2(h, plain.data(), plain.size(), out.data(), out.size());
    gnutls_cipher_deinit(h);
    return out;
}

// libgcrypt's GOST 28147-89 MAC with the CryptoPro A S-boxes, the IV set
// when one is given. It meshes no key.
inline Bytes gcryptImit(const Bytes& key, const Bytes& message, const Bytes& iv = {})
{
    gcry_mac_hd_t h;
    EXPECT_EQ(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), 0u);
    gcry_mac_setkey(h, key.data(), key.size());
    gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>("1.2.643.2.2.31.1"), 0);
    if (!iv.empty()) {
        EXPECT_EQ(gcry_mac_setiv(h, iv.data(), iv.size()), 0u);
    }
    gcry_mac_write(h, message.data(), message.size());
    Bytes out(4);
    size_t length = out.size();
    gcry_mac_read(h, out.data(), &length);
    gcry_mac_close(h);
    return out;
}

} // namespace gosttest
