// Key wrap and export: the RFC 4357 and CryptoPro key wraps against the
// same steps done with libgcrypt, damaged wraps refused; KExp15 with the
// published example and against GnuTLS's OMAC and CTR-ACPKM; the KEK
// derived from a UKM against GnuTLS's HMAC-Streebog.
#include "CipherTestSupport.h"

#include "bytes.h"
#include "vd_crypt_keywrap.h"

#include <gcrypt.h>
#include <gnutls/crypto.h>

#include <gtest/gtest.h>

namespace {

using namespace gosttest;

// Runs during static initialisation, before main starts any test, so the helpers below can open
// handles straight away.
const bool gcryptReady = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}();

// The object identifier that selects the S-box in libgcrypt. It must name the same parameter set
// as VD_CRYPT_GOST89_CRYPTOPRO_A, or the comparisons below would fail.
constexpr const char* kCryptoProA = "1.2.643.2.2.31.1";

// One-shot encryption with output as long as the input. An empty iv means none is set, as for ECB.
Bytes gcryptCipher(int mode, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    gcry_cipher_hd_t h;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0), 0u);
    gcry_cipher_setkey(h, key.data(), key.size());
    gcry_cipher_set_sbox(h, kCryptoProA);
    if (!iv.empty())
        gcry_cipher_setiv(h, iv.data(), iv.size());
    Bytes out(in.size());
    gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size());
    gcry_cipher_close(h);
    return out;
}

// The 4-byte GOST 28147-89 MAC, started from iv, which the callers pass as exactly 8 bytes.
Bytes gcryptMac(const Bytes& key, const Bytes& iv, const Bytes& message)
{
    gcry_mac_hd_t h;
    EXPECT_EQ(gcry_mac_open(&h, GCRY_MAC_GOST28147_IMIT, 0, nullptr), 0u);
    gcry_mac_setkey(h, key.data(), key.size());
    // The control call takes a non-const pointer, hence the cast.
    gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(kCryptoProA), 0);
    gcry_mac_setiv(h, iv.data(), iv.size());
    gcry_mac_write(h, message.data(), message.size());
    Bytes out(4);
    // Passed by pointer, as gcry_mac_read takes the buffer size in and gives the tag length back.
    size_t length = out.size();
    gcry_mac_read(h, out.data(), &length);
    gcry_mac_close(h);
    return out;
}

// RFC 4357 6.5 with libgcrypt's CFB.
Bytes gcryptDiversify(Bytes kek, const Bytes& ukm)
{
    // One round per UKM byte, so ukm needs at least 8 bytes. Each round uses the key left by the
    // round before.
    for (int i = 0; i < 8; ++i) {
        uint32_t s1 = 0;
        uint32_t s2 = 0;
        // Bit j of the UKM byte sends key word j to s1 when set and to s2 when clear; the sums
        // wrap modulo 2^32. For a byte of 0x05, words 0 and 2 go to s1 and the other six to s2.
        for (int j = 0; j < 8; ++j) {
            const uint32_t word = vdgost::loadLe32(kek.data() + 4 * j);
            ((ukm[i] >> j) & 1 ? s1 : s2) += word;
        }
        Bytes iv(8);
        vdgost::storeLe32(iv.data(), s1);
        vdgost::storeLe32(iv.data() + 4, s2);
        // The key encrypts itself. Passing kek as both key and input works because the result is
        // built in a separate buffer and assigned only after the call returns.
        kek = gcryptCipher(GCRY_CIPHER_MODE_CFB, kek, iv, kek);
    }
    return kek;
}

class KeyWrap : public ::testing::Test {
protected:
    // Each test starts from the same random stream. The handle is built with the fixture, before
    // this runs, so whatever its creation draws does not shift the stream a test sees.
    void SetUp() override { ScriptedRandom::reset(); }
    HandlePtr handle_{newHandle()};
};

TEST_F(KeyWrap, Rfc4357WrapMatchesLibgcryptAndUnwraps)
{
    std::mt19937 random(131);
    // A UKM may be longer than the 8 bytes the MAC takes as its start value; the lengths 12 and 16
    // show that the rest is carried along but left out of the MAC.
    for (size_t ukmLength : {8, 12, 16}) {
        const Bytes kek = randomBytes(random, 32);
        const Bytes cek = randomBytes(random, 32);
        const Bytes ukm = randomBytes(random, ukmLength);
        vd_crypt_wrapped_key wrapped{};
        ASSERT_EQ(vd_crypt_wrap_key_4357(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_A, kek.data(), 32, cek.data(), 32,
                                         ukm.data(), ukm.size(), &wrapped),
                  VD_CRYPT_OK);
        // The key is encrypted as four independent 8-byte blocks, while the MAC covers the plain
        // key, not the encrypted one.
        EXPECT_EQ(toHex(wrapped.encrypted_key, 32), toHex(gcryptCipher(GCRY_CIPHER_MODE_ECB, kek, {}, cek)));
        EXPECT_EQ(toHex(wrapped.mac, 4), toHex(gcryptMac(kek, Bytes(ukm.begin(), ukm.begin() + 8), cek)));
        EXPECT_EQ(toHex(wrapped.ukm, ukmLength), toHex(ukm));
        EXPECT_EQ(wrapped.ukm_len, ukmLength);
        // Unwrapping takes the UKM and the MAC from the wrapped struct, so only the KEK and the
        // parameter set have to be supplied again.
        Bytes out(32);
        ASSERT_EQ(vd_crypt_unwrap_key_4357(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_A, kek.data(), 32, &wrapped,
                                           out.data(), out.size()),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(out), toHex(cek));
    }
}

TEST_F(KeyWrap, CryptoProWrapDiversifiesTheKekAsLibgcryptSteps)
{
    std::mt19937 random(141);
    for (int trial = 0; trial < 4; ++trial) {
        const Bytes kek = randomBytes(random, 32);
        const Bytes cek = randomBytes(random, 32);
        // An all-zero UKM sums every key word into S2 at every step.
        const Bytes ukm = trial == 0 ? Bytes(8, 0) : randomBytes(random, 8);
        // Diversification overwrites its key in place. Working on a copy keeps kek for the
        // reference steps and for the wrap calls, which take the original KEK.
        Bytes diversified = kek;
        ASSERT_EQ(vd_crypt_diversify_kek(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_A, diversified.data(), 32,
                                         ukm.data(), 8),
                  VD_CRYPT_OK);
        // The wrap below is checked against this reference key rather than diversified, so a fault
        // in the engine's own step cannot hide by appearing on both sides.
        const Bytes expected = gcryptDiversify(kek, ukm);
        EXPECT_EQ(toHex(diversified), toHex(expected));

        vd_crypt_wrapped_key wrapped{};
        ASSERT_EQ(vd_crypt_wrap_key_cryptopro(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_A, kek.data(), 32,
                                              cek.data(), 32, ukm.data(), 8, &wrapped),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(wrapped.encrypted_key, 32), toHex(gcryptCipher(GCRY_CIPHER_MODE_ECB, expected, {}, cek)));
        // Both the encryption and the MAC use the diversified key, and the MAC starts from the
        // whole 8-byte UKM.
        EXPECT_EQ(toHex(wrapped.mac, 4), toHex(gcryptMac(expected, ukm, cek)));
        Bytes out(32);
        ASSERT_EQ(vd_crypt_unwrap_key_cryptopro(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_A, kek.data(), 32,
                                                &wrapped, out.data(), out.size()),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(out), toHex(cek));
    }
}

TEST_F(KeyWrap, DamagedWrapsAreRefusedWithTheOutputWiped)
{
    const Bytes kek(32, 0x11);
    const Bytes cek(32, 0x22);
    const Bytes ukm(8, 0x33);
    for (bool cryptoPro : {false, true}) {
        // The two forms share one signature, so the same damage runs through both by way of
        // function pointers.
        auto wrap = cryptoPro ? vd_crypt_wrap_key_cryptopro : vd_crypt_wrap_key_4357;
        auto unwrap = cryptoPro ? vd_crypt_unwrap_key_cryptopro : vd_crypt_unwrap_key_4357;
        vd_crypt_wrapped_key good{};
        ASSERT_EQ(wrap(handle_.get(), VD_CRYPT_GOST89_Z, kek.data(), 32, cek.data(), 32, ukm.data(), 8, &good),
                  VD_CRYPT_OK);
        // Flips one bit in the MAC, in the last byte of the encrypted key and in the UKM in turn.
        // Each round starts from a fresh copy of good, so the damage never adds up.
        for (int field = 0; field < 3; ++field) {
            vd_crypt_wrapped_key bad = good;
            (field == 0 ? bad.mac[0] : field == 1 ? bad.encrypted_key[31] : bad.ukm[3]) ^= 0x01;
            // Filled with a non-zero byte, so that the 64 zero digits expected below prove the
            // engine wiped the buffer and did not just leave it alone.
            Bytes out(32, 0xEE);
            EXPECT_EQ(unwrap(handle_.get(), VD_CRYPT_GOST89_Z, kek.data(), 32, &bad, out.data(), out.size()),
                      VD_CRYPT_INVALID_KEY)
                << cryptoPro << " " << field;
            EXPECT_EQ(toHex(out), std::string(64, '0'));
        }
        // A wrong KEK shows up only as a MAC mismatch, and so gives the same error as a damaged
        // wrap.
        Bytes wrongKek = kek;
        wrongKek[0] ^= 0x80;
        Bytes out(32);
        EXPECT_EQ(unwrap(handle_.get(), VD_CRYPT_GOST89_Z, wrongKek.data(), 32, &good, out.data(), out.size()),
                  VD_CRYPT_INVALID_KEY);
    }
}

TEST_F(KeyWrap, ArgumentChecks)
{
    vd_crypt_ctx* h = handle_.get();
    const Bytes k(32, 1);
    // Sixteen bytes, so that the lengths 7, 8, 9 and 16 used below all stay inside the buffer.
    const Bytes ukm(16, 2);
    vd_crypt_wrapped_key wrapped{};
    Bytes out(32);
    // Each call breaks a single rule and keeps the other arguments valid, so the error code can be
    // traced to that argument.
    EXPECT_EQ(vd_crypt_wrap_key_4357(h, VD_CRYPT_MAGMA, k.data(), 32, k.data(), 32, ukm.data(), 8, &wrapped),
              VD_CRYPT_BAD_ALG);
    EXPECT_EQ(vd_crypt_wrap_key_4357(h, VD_CRYPT_GOST89_Z, k.data(), 32, k.data(), 32, ukm.data(), 7, &wrapped),
              VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_wrap_key_4357(h, VD_CRYPT_GOST89_Z, k.data(), 31, k.data(), 32, ukm.data(), 8, &wrapped),
              VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_wrap_key_4357(h, VD_CRYPT_GOST89_Z, k.data(), 32, nullptr, 32, ukm.data(), 8, &wrapped),
              VD_CRYPT_INVALID_ARGUMENT);
    // This wrap must succeed: it fills wrapped for the unwrap that follows, whose only wrong
    // argument is the 31-byte output.
    EXPECT_EQ(vd_crypt_wrap_key_4357(h, VD_CRYPT_GOST89_Z, k.data(), 32, k.data(), 32, ukm.data(), 16, &wrapped),
              VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_unwrap_key_4357(h, VD_CRYPT_GOST89_Z, k.data(), 32, &wrapped, out.data(), 31),
              VD_CRYPT_INVALID_LENGTH);
    // The CryptoPro form takes only an 8-byte UKM.
    EXPECT_EQ(vd_crypt_wrap_key_cryptopro(h, VD_CRYPT_GOST89_Z, k.data(), 32, k.data(), 32, ukm.data(), 16, &wrapped),
              VD_CRYPT_INVALID_LENGTH);
    // Both lengths passed here are right, so the refusal comes from the UKM length stored in
    // wrapped.
    EXPECT_EQ(vd_crypt_unwrap_key_cryptopro(h, VD_CRYPT_GOST89_Z, k.data(), 32, &wrapped, out.data(), 32),
              VD_CRYPT_INVALID_LENGTH);
    Bytes kek = k;
    EXPECT_EQ(vd_crypt_diversify_kek(h, VD_CRYPT_GOST89_Z, kek.data(), 32, ukm.data(), 9), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_diversify_kek(h, VD_CRYPT_KUZNYECHIK, kek.data(), 32, ukm.data(), 8), VD_CRYPT_BAD_ALG);
    EXPECT_EQ(vd_crypt_diversify_kek(nullptr, VD_CRYPT_GOST89_Z, kek.data(), 32, ukm.data(), 8),
              VD_CRYPT_INVALID_ARGUMENT);
}

// Adds nothing but a suite name of its own; the handle and the reset in SetUp come from KeyWrap.
class KeyExport : public KeyWrap {};

TEST_F(KeyExport, PublishedExampleExportsAndImports)
{
    for (const Vector& v : loadVectors("keywrap.txt", "kexp15")) {
        const int type = cipherType(v.text("cipher"));
        const Bytes key = v.bytes("key");
        const Bytes macKey = v.bytes("mac-key");
        const Bytes encKey = v.bytes("enc-key");
        const Bytes iv = v.bytes("iv");
        const Bytes exported = v.bytes("exported");
        // A null output asks for the size only. The second call reads length as the capacity of
        // the buffer, so the size query has to come first.
        size_t length = 0;
        ASSERT_EQ(vd_crypt_kexp15(handle_.get(), type, macKey.data(), 32, encKey.data(), 32, key.data(), 32,
                                  iv.data(), iv.size(), nullptr, &length),
                  VD_CRYPT_OK);
        // Stops the test before a wrong size is used for the buffer below.
        ASSERT_EQ(length, exported.size());
        Bytes out(length);
        ASSERT_EQ(vd_crypt_kexp15(handle_.get(), type, macKey.data(), 32, encKey.data(), 32, key.data(), 32,
                                  iv.data(), iv.size(), out.data(), &length),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(out), toHex(exported));
        Bytes imported(32);
        // Imports the published bytes rather than out, so the import is tested independently of
        // the export.
        ASSERT_EQ(vd_crypt_kimp15(handle_.get(), type, macKey.data(), 32, encKey.data(), 32, exported.data(),
                                  exported.size(), iv.data(), iv.size(), imported.data(), imported.size()),
                  VD_CRYPT_OK);
        EXPECT_EQ(toHex(imported), toHex(key));
    }
}

// KExp15 = CTR(K_enc, IV, K || OMAC(K_mac, IV || K)), with GnuTLS's OMAC and
// its CTR-ACPKM (whose first section is plain CTR).
struct ExportCase {
    // The engine's cipher type; omac and ctr must name the same block cipher in GnuTLS.
    int type;
    gnutls_mac_algorithm_t omac;
    gnutls_cipher_algorithm_t ctr;
};

// KeyWrap already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class KeyExportAgainstGnutls : public KeyWrap, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(KeyExportAgainstGnutls, ExportsMatchAndDamageIsRefused)
{
    const ExportCase& c = GetParam();
    const size_t n = blockSizeOf(c.type);
    std::mt19937 random(151);
    const Bytes key = randomBytes(random, 32);
    const Bytes macKey = randomBytes(random, 32);
    // Not const, because gnutls_datum_t holds a non-const pointer; the same goes for iv.
    Bytes encKey = randomBytes(random, 32);
    // The IV is half a block: 8 bytes for Kuznyechik and 4 for Magma.
    Bytes iv = randomBytes(random, n / 2);
    Bytes plain = key;
    // The tag covers the IV and the key, but the encrypted part is the key and the tag; the IV is
    // not part of the export.
    Bytes macInput = iv;
    macInput.insert(macInput.end(), key.begin(), key.end());
    Bytes tag(n);
    ASSERT_EQ(gnutls_hmac_fast(c.omac, macKey.data(), 32, macInput.data(), macInput.size(), tag.data()), 0);
    plain.insert(plain.end(), tag.begin(), tag.end());
    // The key plus one block of tag: 48 bytes for Kuznyechik, 40 for Magma.
    Bytes expected(plain.size());
    gnutls_cipher_hd_t h;
    gnutls_datum_t keyDatum{encKey.data(), 32};
    gnutls_datum_t ivDatum{iv.data(), unsigned(iv.size())};
    ASSERT_EQ(gnutls_cipher_init(&h, c.ctr, &keyDatum, &ivDatum), 0);
    gnutls_cipher_encrypt2(h, plain.data(), plain.size(), expected.data(), expected.size());
    gnutls_cipher_deinit(h);

    // Five bytes more than needed, so the call has to lower length from the capacity to the real
    // size: 53 becomes 48 for Kuznyechik.
    Bytes out(n + 32 + 5);
    size_t length = out.size();
    ASSERT_EQ(vd_crypt_kexp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, key.data(), 32,
                              iv.data(), iv.size(), out.data(), &length),
              VD_CRYPT_OK);
    ASSERT_EQ(length, n + 32);
    out.resize(length);
    EXPECT_EQ(toHex(out), toHex(expected));

    // The first and last byte of the encrypted key, then the first and last byte of the encrypted
    // tag.
    for (size_t i : {size_t(0), size_t(31), size_t(32), n + 31}) {
        Bytes damaged = out;
        damaged[i] ^= 0x04;
        // A refused import must leave the caller's buffer as it was, unlike the unwrap calls
        // above, which zero it. The filler 0xAB makes either a wipe or a leaked key visible.
        Bytes imported(32, 0xAB);
        EXPECT_EQ(vd_crypt_kimp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, damaged.data(),
                                  damaged.size(), iv.data(), iv.size(), imported.data(), imported.size()),
                  VD_CRYPT_INVALID_KEY)
            << i;
        EXPECT_EQ(toHex(imported), toHex(Bytes(32, 0xAB)));
    }
    Bytes imported(32);
    EXPECT_EQ(vd_crypt_kimp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, out.data(), out.size(),
                              iv.data(), iv.size(), imported.data(), imported.size()),
              VD_CRYPT_OK);
    EXPECT_EQ(toHex(imported), toHex(key));

    // Length rules.
    length = n + 31;
    // One byte too small: the call fails but still reports the needed size through length. That
    // also puts length back to a valid capacity for the calls after it.
    EXPECT_EQ(vd_crypt_kexp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, key.data(), 32,
                              iv.data(), iv.size(), out.data(), &length),
              VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, n + 32);
    // Claims a full block where half is required. The iv buffer holds only n / 2 bytes, so the
    // length has to be refused before the IV is read.
    EXPECT_EQ(vd_crypt_kexp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, key.data(), 32,
                              iv.data(), n, out.data(), &length),
              VD_CRYPT_INVALID_LENGTH);
    // The exported form has one exact length per cipher, so dropping its last byte is a length
    // error and not a failed tag check.
    EXPECT_EQ(vd_crypt_kimp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, out.data(),
                              out.size() - 1, iv.data(), iv.size(), imported.data(), imported.size()),
              VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_kimp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, out.data(), out.size(),
                              iv.data(), iv.size(), imported.data(), 31),
              VD_CRYPT_INVALID_LENGTH);
    // GOST 28147-89 is refused although its block is as long as Magma's; the cipher type decides,
    // not the block size.
    EXPECT_EQ(vd_crypt_kexp15(handle_.get(), VD_CRYPT_GOST89_Z, macKey.data(), 32, encKey.data(), 32, key.data(),
                              32, iv.data(), iv.size(), out.data(), &length),
              VD_CRYPT_BAD_ALG);
    EXPECT_EQ(vd_crypt_kexp15(handle_.get(), c.type, macKey.data(), 32, encKey.data(), 32, key.data(), 32,
                              iv.data(), iv.size(), out.data(), nullptr),
              VD_CRYPT_INVALID_ARGUMENT);
}

// Each row keeps one block cipher across the three columns; mixing them would compare unrelated
// results.
INSTANTIATE_TEST_SUITE_P(
    Both, KeyExportAgainstGnutls,
    ::testing::Values(
        ExportCase{VD_CRYPT_KUZNYECHIK, GNUTLS_MAC_KUZNYECHIK_OMAC, GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM},
        ExportCase{VD_CRYPT_MAGMA, GNUTLS_MAC_MAGMA_OMAC, GNUTLS_CIPHER_MAGMA_CTR_ACPKM}));

TEST_F(KeyExport, KekFromUkmIsTheKdfWithItsLabel)
{
    std::mt19937 random(161);
    for (size_t ukmLength : {8, 16}) {
        const Bytes key = randomBytes(random, 32);
        const Bytes ukm = randomBytes(random, ukmLength);
        // The HMAC input is 0x01, the four label bytes, a zero, the UKM, and 0x0100 for 256 bits
        // of output. An 8-byte UKM makes 16 bytes in all, a 16-byte one 24.
        Bytes data{0x01, 0x26, 0xBD, 0xB8, 0x78, 0x00};
        data.insert(data.end(), ukm.begin(), ukm.end());
        data.push_back(0x01);
        data.push_back(0x00);
        Bytes expected(32);
        ASSERT_EQ(gnutls_hmac_fast(GNUTLS_MAC_STREEBOG_256, key.data(), 32, data.data(), data.size(), expected.data()),
                  0);
        // The key is replaced in place by the derived one, so a copy keeps the original out of the
        // call.
        Bytes derived = key;
        ASSERT_EQ(vd_crypt_derive_kek(handle_.get(), derived.data(), 32, ukm.data(), ukm.size()), VD_CRYPT_OK);
        EXPECT_EQ(toHex(derived), toHex(expected));
    }
    Bytes key(32);
    // Long enough for the largest length tried below. 7 and 17 lie just outside the accepted 8 and
    // 16.
    const Bytes ukm(17);
    EXPECT_EQ(vd_crypt_derive_kek(handle_.get(), key.data(), 32, ukm.data(), 7), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_derive_kek(handle_.get(), key.data(), 32, ukm.data(), 17), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_derive_kek(handle_.get(), key.data(), 31, ukm.data(), 8), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(vd_crypt_derive_kek(handle_.get(), nullptr, 32, ukm.data(), 8), VD_CRYPT_INVALID_ARGUMENT);
}

} // namespace
