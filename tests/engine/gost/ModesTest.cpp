// The cipher modes: the examples of GOST R 34.13-2015 for Kuznyechik and
// Magma fed in every way, GOST 28147-89 modes and CryptoPro key meshing
// against libgcrypt and GnuTLS, CTR-ACPKM against GnuTLS, and the checks
// of initialisation and update.
#include "CipherTestSupport.h"
#include "ReferenceCiphers.h"

#include "cipher_ctx.h"

#include <gtest/gtest.h>

namespace {

using namespace gosttest;

// Called for its effect during static initialisation, so libgcrypt is ready before the tests below
// open a cipher.
const bool gcryptReady = startGcrypt();

// An unknown name throws instead of falling back to some mode, so a misspelt vector cannot pass by
// testing the wrong one.
int modeOf(const std::string& name)
{
    const std::pair<const char*, int> modes[] = {{"ecb", VD_CRYPT_MODE_ECB}, {"ctr", VD_CRYPT_MODE_CTR},
                                                 {"ofb", VD_CRYPT_MODE_OFB}, {"cbc", VD_CRYPT_MODE_CBC},
                                                 {"cfb", VD_CRYPT_MODE_CFB}};
    for (const auto& [text, mode] : modes) {
        if (name == text)
            return mode;
    }
    throw std::invalid_argument("unknown mode " + name);
}

class Modes : public ::testing::Test {
protected:
    void SetUp() override { ScriptedRandom::reset(); }
    // Contexts are locals of the test bodies and are released before the fixture, so the handle
    // outlives them.
    HandlePtr handle_{newHandle()};
};

std::vector<TypedVector> modeCases()
{
    return loadTypedVectors({{VD_CRYPT_KUZNYECHIK, "modes.txt", "kuznyechik"}, {VD_CRYPT_MAGMA, "modes.txt", "magma"}});
}

class ModeVectors : public Modes, public ::testing::WithParamInterface<TypedVector> {};

// A single context goes through all plans in both directions, so each initialisation must fully
// replace the direction, key and registers of the one before.
TEST_P(ModeVectors, EveryWayOfFeedingGivesThePublishedText)
{
    const TypedVector& c = GetParam();
    const int mode = modeOf(c.vector.text("mode"));
    const Bytes key = c.vector.bytes("key");
    // A vector without an IV, such as one for ECB, gives an empty one here instead of failing on
    // the lookup.
    const Bytes iv = c.vector.has("iv") ? c.vector.bytes("iv") : Bytes{};
    const Bytes plain = c.vector.bytes("plaintext");
    const Bytes cipher = c.vector.bytes("ciphertext");
    const vd_crypt_cipher_params params = modeParams(mode, iv);
    // ECB and CBC take only whole blocks in each update, so their chunks are cut in units of a
    // block. The other modes are stream modes and may be split at any byte.
    const bool blocks = mode == VD_CRYPT_MODE_ECB || mode == VD_CRYPT_MODE_CBC;
    CipherPtr ctx = newCipher(handle_.get(), c.type);
    for (const FeedPlan& plan : feedPlansIn(plain.size(), blocks ? blockSizeOf(c.type) : 1, c.vector.line)) {
        for (bool inPlace : {false, true}) {
            EXPECT_EQ(toHex(crypt(ctx.get(), false, key, params, plain, plan.chunks, inPlace)), toHex(cipher))
                << plan.name << (inPlace ? " in place" : "");
            EXPECT_EQ(toHex(crypt(ctx.get(), true, key, params, cipher, plan.chunks, inPlace)), toHex(plain))
                << plan.name << (inPlace ? " in place" : "");
        }
    }

    // A copy made after the first block continues like its source.
    const size_t n = blockSizeOf(c.type);
    ASSERT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), key.size(), &params), VD_CRYPT_OK);
    // Puts the context in the middle of a message, so the chaining value or counter has moved on
    // from the IV before the copy is taken.
    Bytes head = runChunks(ctx.get(), false, Bytes(plain.begin(), plain.begin() + n), {n}, false);
    vd_crypt_cipher_ctx* raw = nullptr;
    ASSERT_EQ(vd_crypt_cipher_dup(ctx.get(), &raw), VD_CRYPT_OK);
    CipherPtr copy(raw);
    const Bytes rest(plain.begin() + n, plain.end());
    // Two hex digits stand for one byte, so 2 * n skips the first block. The copy runs to the end
    // before the source continues, so registers shared by the two would spoil the second
    // comparison.
    EXPECT_EQ(toHex(runChunks(copy.get(), false, rest, {rest.size()}, false)), toHex(cipher).substr(2 * n));
    EXPECT_EQ(toHex(runChunks(ctx.get(), false, rest, {rest.size()}, false)), toHex(cipher).substr(2 * n));
}

INSTANTIATE_TEST_SUITE_P(Published, ModeVectors, ::testing::ValuesIn(modeCases()),
                         [](const auto& testCase) { return testCase.param.vector.name(); });

// GOST 28147-89 in the modes of GOST R 34.13-2015 without key meshing,
// against libgcrypt's GOST28147.
struct Gost89ModeCase {
    // The engine's constant and, below it, libgcrypt's for the same mode. They are separate
    // enumerations, so one cannot stand in for the other.
    int mode;
    int gcryptMode;
    const char* name;
};

class Gost89Modes : public Modes, public ::testing::WithParamInterface<Gost89ModeCase> {};

TEST_P(Gost89Modes, MatchLibgcrypt)
{
    const Gost89ModeCase& c = GetParam();
    std::mt19937 random(51);
    const Bytes key = randomBytes(random, 32);
    // 3000 bytes are 375 whole blocks of 8, which ECB and CBC need, and they pass two ends of the
    // 1024-byte section, so meshing left on by mistake would show.
    const Bytes plain = randomBytes(random, 3000);
    // CTR takes half a block as its IV and the chained modes a full one. ECB draws 8 bytes as well
    // but does not use them.
    const Bytes iv = randomBytes(random, c.mode == VD_CRYPT_MODE_CTR ? 4 : 8);
    gcry_cipher_hd_t h;
    ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, c.gcryptMode, 0), 0u);
    gcry_cipher_setkey(h, key.data(), key.size());
    // The OID names the CryptoPro-A S-boxes, which must match the context type created below.
    const gcry_error_t sboxError = gcry_cipher_set_sbox(h, "1.2.643.2.2.31.1");
    ASSERT_EQ(sboxError, 0u);
    if (c.mode == VD_CRYPT_MODE_CTR) {
        Bytes counter = iv;
        // libgcrypt wants the full 8-byte starting counter: the 4 bytes of IV followed by a 4-byte
        // count that starts at zero.
        counter.resize(8, 0);
        gcry_cipher_setctr(h, counter.data(), counter.size());
    } else if (c.mode != VD_CRYPT_MODE_ECB) {
        gcry_cipher_setiv(h, iv.data(), iv.size());
    }
    Bytes expected(plain.size());
    ASSERT_EQ(gcry_cipher_encrypt(h, expected.data(), expected.size(), plain.data(), plain.size()), 0u);
    gcry_cipher_close(h);

    // ECB gets an empty IV, so the bytes drawn for it above never reach the engine.
    const Bytes modeIv = c.mode == VD_CRYPT_MODE_ECB ? Bytes{} : iv;
    // Meshing is turned off explicitly because the default for GOST 28147-89 changes the key every
    // 1024 bytes, while libgcrypt's plain GOST28147 keeps one key throughout.
    const vd_crypt_cipher_params params = modeParams(c.mode, modeIv, VD_CRYPT_MESH_NONE);
    const bool blocks = c.mode == VD_CRYPT_MODE_ECB || c.mode == VD_CRYPT_MODE_CBC;
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_A);
    for (const FeedPlan& plan : feedPlansIn(plain.size(), blocks ? 8 : 1, 7)) {
        EXPECT_EQ(toHex(crypt(ctx.get(), false, key, params, plain, plan.chunks)), toHex(expected)) << plan.name;
        // Decryption runs in place, so the plans cover both ways of passing buffers.
        EXPECT_EQ(toHex(crypt(ctx.get(), true, key, params, expected, plan.chunks, true)), toHex(plain))
            << plan.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Gost89Modes,
    ::testing::Values(Gost89ModeCase{VD_CRYPT_MODE_ECB, GCRY_CIPHER_MODE_ECB, "ecb"},
                      Gost89ModeCase{VD_CRYPT_MODE_CBC, GCRY_CIPHER_MODE_CBC, "cbc"},
                      Gost89ModeCase{VD_CRYPT_MODE_CFB, GCRY_CIPHER_MODE_CFB, "cfb"},
                      Gost89ModeCase{VD_CRYPT_MODE_OFB, GCRY_CIPHER_MODE_OFB, "ofb"},
                      Gost89ModeCase{VD_CRYPT_MODE_CTR, GCRY_CIPHER_MODE_CTR, "ctr"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// GOST 28147-89 CNT and CFB with and without CryptoPro key meshing: the
// text crosses the 1024-byte section ends in pieces of every size.
struct MeshingCase {
    // Becomes the gtest parameter name, so it must be unique in the suite and use only letters,
    // digits and underscores.
    const char* name;
    int mode;
    int type;
    // Selects the engine's behaviour and also, on the libgcrypt path, which algorithm produces the
    // reference.
    int meshing;
    gnutls_cipher_algorithm_t gnutls; // GNUTLS_CIPHER_UNKNOWN: libgcrypt instead
};

class CryptoProMeshing : public Modes, public ::testing::WithParamInterface<MeshingCase> {};

Bytes referenceText(const MeshingCase& c, const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    Bytes expected(plain.size());
    // GnuTLS fixes the mode, S-boxes and meshing through the algorithm itself, so nothing else
    // from the case is needed on this path.
    if (c.gnutls != GNUTLS_CIPHER_UNKNOWN) {
        return gnutlsEncrypt(c.gnutls, key, iv, plain);
    }
    gcry_cipher_hd_t h;
    const int algorithm = c.meshing == VD_CRYPT_MESH_NONE ? GCRY_CIPHER_GOST28147 : GCRY_CIPHER_GOST28147_MESH;
    // This path works only in CFB, whatever c.mode says, so a case for another mode must name a
    // GnuTLS algorithm. EXPECT is used because the function returns a value, which rules out
    // ASSERT.
    EXPECT_EQ(gcry_cipher_open(&h, algorithm, GCRY_CIPHER_MODE_CFB, 0), 0u);
    gcry_cipher_setkey(h, key.data(), key.size());
    // Any type other than Z gets the CryptoPro-A S-boxes. A case with a different parameter set
    // needs its own OID here, or the reference will not match.
    const char* sbox = c.type == VD_CRYPT_GOST89_Z ? "1.2.643.7.1.2.5.1.1" : "1.2.643.2.2.31.1";
    gcry_cipher_set_sbox(h, sbox);
    gcry_cipher_setiv(h, iv.data(), iv.size());
    gcry_cipher_encrypt(h, expected.data(), expected.size(), plain.data(), plain.size());
    gcry_cipher_close(h);
    return expected;
}

TEST_P(CryptoProMeshing, SplitsAnywhereGiveTheReferenceText)
{
    const MeshingCase& c = GetParam();
    std::mt19937 random(61);
    const Bytes key = randomBytes(random, 32);
    const Bytes iv = randomBytes(random, 8);
    // 3149 bytes pass three section ends and finish with 77 bytes, which is nine blocks and 5
    // bytes, so the last block is incomplete as well.
    const Bytes plain = randomBytes(random, 3 * 1024 + 77);
    const Bytes expected = referenceText(c, key, iv, plain);
    const vd_crypt_cipher_params params = modeParams(c.mode, iv, c.meshing);
    CipherPtr ctx = newCipher(handle_.get(), c.type);
    std::vector<FeedPlan> plans = feedPlans(plain.size(), 9);
    // The second chunk straddles the section end: one byte under the old key, one under the new.
    // The next plan stops exactly at the end, so the key change has to wait for the following
    // single byte. The rest is 3149 - 1025 = 2124 bytes in both.
    plans.push_back({"1023 + 2 + rest", {1023, 2, plain.size() - 1025}});
    plans.push_back({"1024 + 1 + rest", {1024, 1, plain.size() - 1025}});
    for (const FeedPlan& plan : plans) {
        EXPECT_EQ(toHex(crypt(ctx.get(), false, key, params, plain, plan.chunks)), toHex(expected)) << plan.name;
        EXPECT_EQ(toHex(crypt(ctx.get(), true, key, params, expected, plan.chunks, true)), toHex(plain))
            << plan.name;
    }
}

// The two meshed CFB cases have the same engine settings and differ only in the library they are
// checked against. CNT goes to GnuTLS because the libgcrypt path covers CFB alone.
INSTANTIATE_TEST_SUITE_P(
    Gost89, CryptoProMeshing,
    ::testing::Values(
        MeshingCase{"cfb_meshed", VD_CRYPT_MODE_CFB, VD_CRYPT_GOST89_CRYPTOPRO_A, VD_CRYPT_MESH_DEFAULT,
                    GNUTLS_CIPHER_UNKNOWN},
        MeshingCase{"cfb_plain", VD_CRYPT_MODE_CFB, VD_CRYPT_GOST89_CRYPTOPRO_A, VD_CRYPT_MESH_NONE,
                    GNUTLS_CIPHER_UNKNOWN},
        MeshingCase{"cfb_meshed_gnutls", VD_CRYPT_MODE_CFB, VD_CRYPT_GOST89_CRYPTOPRO_A, VD_CRYPT_MESH_DEFAULT,
                    GNUTLS_CIPHER_GOST28147_CPA_CFB},
        MeshingCase{"cnt_meshed_gnutls", VD_CRYPT_MODE_CNT, VD_CRYPT_GOST89_Z, VD_CRYPT_MESH_DEFAULT,
                    GNUTLS_CIPHER_GOST28147_TC26Z_CNT}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Checks the counter as well as the text, which shows when the key changes and not just that the
// result is right.
TEST_F(Modes, KeyChangesAfterTheSectionEndsInEitherSplit)
{
    const Bytes key(32, 0x42);
    const Bytes iv(8, 0x17);
    const Bytes plain(1025, 0x99);
    for (int mode : {VD_CRYPT_MODE_CNT, VD_CRYPT_MODE_CFB}) {
        const vd_crypt_cipher_params params = modeParams(mode, iv);
        CipherPtr whole = newCipher(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_B);
        CipherPtr split = newCipher(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_B);
        ASSERT_EQ(vd_crypt_encrypt_init(whole.get(), key.data(), 32, &params), VD_CRYPT_OK);
        ASSERT_EQ(vd_crypt_encrypt_init(split.get(), key.data(), 32, &params), VD_CRYPT_OK);
        // 1023 bytes leave the section one short, so the count stays 0. The next 2 bytes fill it
        // and go one beyond, which brings the change.
        const Bytes first = runChunks(split.get(), false, Bytes(plain.begin(), plain.begin() + 1023), {1023}, false);
        EXPECT_EQ(split->keyChanges, 0u);
        const Bytes second = runChunks(split.get(), false, Bytes(plain.begin() + 1023, plain.end()), {2}, false);
        EXPECT_EQ(split->keyChanges, 1u);
        const Bytes all = runChunks(whole.get(), false, plain, {plain.size()}, false);
        EXPECT_EQ(whole->keyChanges, 1u);
        // Joining the hex strings of the two parts equals the hex of the joined parts, as each
        // byte always takes two digits.
        EXPECT_EQ(toHex(all), toHex(first) + toHex(second)) << mode;
    }
}

// CTR-ACPKM against GnuTLS: sections of 4 KiB for Kuznyechik, 1 KiB for Magma.
struct AcpkmCase {
    int type;
    gnutls_cipher_algorithm_t algorithm;
    // The size GnuTLS uses for this algorithm. It is not passed to gnutlsEncrypt, so a different
    // number here would alter only the engine's side and break the match.
    uint64_t section;
};

class CtrAcpkm : public Modes, public ::testing::WithParamInterface<AcpkmCase> {};

TEST_P(CtrAcpkm, SplitsAnywhereGiveGnutlsText)
{
    const AcpkmCase& c = GetParam();
    std::mt19937 random(71);
    const size_t n = blockSizeOf(c.type);
    const Bytes key = randomBytes(random, 32);
    // Half a block, as in plain CTR; the other half of the counter block is left for counting.
    const Bytes iv = randomBytes(random, n / 2);
    // Two full sections, three blocks and 5 bytes: 8245 for Kuznyechik and 2077 for Magma. That
    // gives two key changes and an incomplete last block.
    const Bytes plain = randomBytes(random, 2 * c.section + 3 * n + 5);
    const Bytes expected = gnutlsEncrypt(c.algorithm, key, iv, plain);

    CipherPtr ctx = newCipher(handle_.get(), c.type);
    // A section of 0 means the default, so both passes must give the same text; this ties the
    // engine's defaults to 4096 and 1024.
    for (uint64_t section : {uint64_t(0), c.section}) {
        const vd_crypt_cipher_params params = modeParams(VD_CRYPT_MODE_CTR, iv, VD_CRYPT_MESH_ACPKM, section);
        std::vector<FeedPlan> plans = feedPlans(plain.size(), 13);
        // For Kuznyechik the chunks are 4095, 2 and 4148 bytes, which add up to 8245. The middle
        // one holds the last byte of the first section and the first of the second.
        plans.push_back({"section - 1 + 2 + rest", {size_t(c.section) - 1, 2, plain.size() - size_t(c.section) - 1}});
        for (const FeedPlan& plan : plans) {
            EXPECT_EQ(toHex(crypt(ctx.get(), false, key, params, plain, plan.chunks)), toHex(expected))
                << plan.name;
            EXPECT_EQ(toHex(crypt(ctx.get(), true, key, params, expected, plan.chunks, true)), toHex(plain))
                << plan.name;
        }
    }
    // The key changed once per full section.
    const vd_crypt_cipher_params params = modeParams(VD_CRYPT_MODE_CTR, iv, VD_CRYPT_MESH_ACPKM);
    // The context has already run many messages, so a count of exactly 2 below also shows that
    // initialisation starts keyChanges from zero.
    ASSERT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), 32, &params), VD_CRYPT_OK);
    runChunks(ctx.get(), false, plain, {plain.size()}, true);
    EXPECT_EQ(ctx->keyChanges, 2u);
}

INSTANTIATE_TEST_SUITE_P(Both, CtrAcpkm,
                         ::testing::Values(AcpkmCase{VD_CRYPT_KUZNYECHIK, GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM, 4096},
                                           AcpkmCase{VD_CRYPT_MAGMA, GNUTLS_CIPHER_MAGMA_CTR_ACPKM, 1024}));

// Magma's chained modes with a one-block register, built here from its
// ECB blocks (checked against the published examples).
TEST_F(Modes, MagmaChainedModesWithOneBlockOfRegister)
{
    std::mt19937 random(75);
    const Bytes key = randomBytes(random, 32);
    const Bytes iv = randomBytes(random, 8);
    // 37 whole blocks, because CBC shares this text with the two stream modes.
    const Bytes plain = randomBytes(random, 8 * 37);
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_MAGMA);
    // Encrypts one block by starting a new ECB operation on the shared context. That discards any
    // operation in progress, so the expected text has to be complete before the mode under test is
    // started.
    auto block = [&](const uint8_t* in) {
        return crypt(ctx.get(), false, key, modeParams(VD_CRYPT_MODE_ECB, {}), Bytes(in, in + 8), {8});
    };
    for (int mode : {VD_CRYPT_MODE_CFB, VD_CRYPT_MODE_OFB, VD_CRYPT_MODE_CBC}) {
        Bytes expected(plain.size());
        Bytes r = iv;
        for (size_t i = 0; i < plain.size(); i += 8) {
            // The cipher's input is the register alone in CFB and OFB; CBC first mixes the
            // plaintext into it. The CBC output is the ciphertext itself, while the other two XOR
            // it onto the plaintext as keystream.
            Bytes x = r;
            if (mode == VD_CRYPT_MODE_CBC) {
                for (size_t j = 0; j < 8; ++j)
                    x[j] ^= plain[i + j];
            }
            const Bytes e = block(x.data());
            for (size_t j = 0; j < 8; ++j)
                expected[i + j] = mode == VD_CRYPT_MODE_CBC ? e[j] : uint8_t(plain[i + j] ^ e[j]);
            // What goes back into the register is the keystream block in OFB and the ciphertext
            // block in CFB and CBC. With an 8-byte IV the register holds one block, so it is
            // replaced whole each time.
            r = mode == VD_CRYPT_MODE_OFB ? e : Bytes(expected.begin() + long(i), expected.begin() + long(i) + 8);
        }
        const vd_crypt_cipher_params params = modeParams(mode, iv);
        for (const FeedPlan& plan : feedPlansIn(plain.size(), mode == VD_CRYPT_MODE_CBC ? 8 : 1, 17)) {
            EXPECT_EQ(toHex(crypt(ctx.get(), false, key, params, plain, plan.chunks)), toHex(expected))
                << mode << " " << plan.name;
            EXPECT_EQ(toHex(crypt(ctx.get(), true, key, params, expected, plan.chunks, true)), toHex(plain))
                << mode << " " << plan.name;
        }
    }
}

// A shortened segment uses the first s bytes of each keystream block.
TEST_F(Modes, ShortSegmentsTakeTheHeadOfEachKeystreamBlock)
{
    std::mt19937 random(81);
    const Bytes key = randomBytes(random, 32);
    const Bytes iv = randomBytes(random, 8);
    const Bytes plain = randomBytes(random, 100);
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_KUZNYECHIK);
    // CTR with s = 4 against full-block CTR over zeros, block by block.
    const Bytes zeros(16 * 25, 0);
    // CTR over zeros gives the bare keystream, which the loop below picks apart.
    const Bytes stream = crypt(ctx.get(), false, key, modeParams(VD_CRYPT_MODE_CTR, iv), zeros, {zeros.size()});
    Bytes expected(plain.size());
    // Byte i belongs to segment i / 4 and sits at offset i % 4 in it. Byte 5, for example, takes
    // stream[17], the second byte of block 1; bytes 4 to 15 of each block are skipped.
    for (size_t i = 0; i < plain.size(); ++i)
        expected[i] = plain[i] ^ stream[16 * (i / 4) + i % 4];
    const vd_crypt_cipher_params params = modeParams(VD_CRYPT_MODE_CTR, iv, VD_CRYPT_MESH_NONE, 0, 4);
    for (const FeedPlan& plan : feedPlans(plain.size(), 3))
        EXPECT_EQ(toHex(crypt(ctx.get(), false, key, params, plain, plan.chunks)), toHex(expected)) << plan.name;

    // CFB with s = 5 and a register of 24 bytes: chunks agree with whole.
    const Bytes cfbIv = randomBytes(random, 24);
    const vd_crypt_cipher_params cfb = modeParams(VD_CRYPT_MODE_CFB, cfbIv, VD_CRYPT_MESH_NONE, 0, 5);
    // There is no outside reference for this combination, so the one-chunk result serves as the
    // yardstick. The checks prove that splitting has no effect and that decryption undoes
    // encryption, not that the text agrees with another library.
    const Bytes whole = crypt(ctx.get(), false, key, cfb, plain, {plain.size()});
    for (const FeedPlan& plan : feedPlans(plain.size(), 4)) {
        EXPECT_EQ(toHex(crypt(ctx.get(), false, key, cfb, plain, plan.chunks)), toHex(whole)) << plan.name;
        EXPECT_EQ(toHex(crypt(ctx.get(), true, key, cfb, whole, plan.chunks, true)), toHex(plain)) << plan.name;
    }
}

struct InitCase {
    const char* name;
    int type;
    // Holds raw pointers to the IV and associated data. The table below lives as long as the
    // program, so they must point to static arrays such as kIv.
    vd_crypt_cipher_params params;
    int expected;
};

// The remaining bytes are zero. The first has its top bit clear, so the array also serves as an
// acceptable MGM nonce. The case with an IV of 65 claims one byte more than exists, so the length
// must be refused before the IV is read.
const uint8_t kIv[64] = {0x12, 0x34};
// Only the top bit is set, which is the one thing that makes it unfit as an MGM nonce.
const uint8_t kHighNonce[16] = {0x80};

// ivLength is only the claimed length and need not match the array behind it. Meshing, section and
// segment default to 0, the engine's defaults, so a row spells out just what it tests.
vd_crypt_cipher_params with(int mode, size_t ivLength, int meshing = 0, uint64_t section = 0, uint64_t segment = 0)
{
    vd_crypt_cipher_params p{};
    p.mode = mode;
    p.meshing = meshing;
    p.section_size = section;
    p.segment_size = segment;
    p.iv = kIv;
    p.iv_len = ivLength;
    return p;
}

// Works on a copy and returns it, so it can wrap with() inside the table. A null pointer with a
// nonzero length is allowed here, as one row tests exactly that.
vd_crypt_cipher_params withAad(vd_crypt_cipher_params p, const uint8_t* aad, uint64_t length)
{
    p.aad = aad;
    p.aad_len = length;
    return p;
}

// Replaces the pointer but keeps iv_len, so a null IV still claims its 8 bytes and differs from a
// request without any IV.
vd_crypt_cipher_params withIv(vd_crypt_cipher_params p, const uint8_t* iv)
{
    p.iv = iv;
    return p;
}

class Initialisation : public Modes, public ::testing::WithParamInterface<InitCase> {};

// Both directions must give the same verdict on the same parameters. The second call reuses the
// context after the first, so it also covers starting again after a refusal or during an open
// operation.
TEST_P(Initialisation, ChecksTheParameters)
{
    const InitCase& c = GetParam();
    CipherPtr ctx = newCipher(handle_.get(), c.type);
    const Bytes key(32, 1);
    EXPECT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), key.size(), &c.params), c.expected);
    EXPECT_EQ(vd_crypt_decrypt_init(ctx.get(), key.data(), key.size(), &c.params), c.expected);
    if (c.expected != VD_CRYPT_OK) {
        // No usable key is left behind.
        uint8_t buffer[16] = {};
        // Uses the decrypting call because the decrypting initialisation came last. An encrypting
        // update would be turned away for its direction anyway and would prove nothing about the
        // key.
        EXPECT_EQ(vd_crypt_decrypt_update_inplace(ctx.get(), buffer, sizeof buffer), VD_CRYPT_NOT_INITIALIZED);
    }
}

// The numbers in with() are mode, IV length, meshing, section and segment. Many rows come in pairs
// on either side of a rule: for Kuznyechik ACPKM a section of 32 is whole blocks and 4097 is not,
// and a segment of 4 divides the 16-byte block while 3 does not. The associated data of 0x20000000
// bytes is 2^29, one over the MGM limit, and must be refused without being read.
const InitCase kInitCases[] = {
    {"ecb_without_iv", VD_CRYPT_MAGMA, with(VD_CRYPT_MODE_ECB, 0), VD_CRYPT_OK},
    {"iv_above_64", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CFB, 65), VD_CRYPT_INVALID_ARGUMENT},
    {"ctr_without_iv", VD_CRYPT_KUZNYECHIK, withIv(with(VD_CRYPT_MODE_CTR, 8), nullptr), VD_CRYPT_INVALID_ARGUMENT},
    {"ctr_iv_of_a_block", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CTR, 16), VD_CRYPT_INVALID_ARGUMENT},
    {"ctr_iv_of_half_a_block", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CTR, 8), VD_CRYPT_OK},
    {"cnt_iv_of_4", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_CNT, 4), VD_CRYPT_INVALID_ARGUMENT},
    {"cnt_kuznyechik", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CNT, 8), VD_CRYPT_INVALID_ARGUMENT},
    {"cfb_iv_below_a_block", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CFB, 15), VD_CRYPT_INVALID_ARGUMENT},
    {"cfb_iv_of_17", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CFB, 17), VD_CRYPT_OK},
    {"cbc_iv_not_whole_blocks", VD_CRYPT_MAGMA, with(VD_CRYPT_MODE_CBC, 12), VD_CRYPT_INVALID_ARGUMENT},
    {"ofb_iv_of_64", VD_CRYPT_MAGMA, with(VD_CRYPT_MODE_OFB, 64), VD_CRYPT_OK},
    {"mode_7", VD_CRYPT_MAGMA, with(7, 8), VD_CRYPT_UNSUPPORTED_MODE},
    {"gost89_acpkm", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_CTR, 4, VD_CRYPT_MESH_ACPKM), VD_CRYPT_INVALID_ARGUMENT},
    {"gost89_section_2048", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_CFB, 8, 0, 2048), VD_CRYPT_INVALID_ARGUMENT},
    {"gost89_section_1024", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_CFB, 8, 0, 1024), VD_CRYPT_OK},
    {"gost89_unmeshed_section_2048", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_CFB, 8, 1, 2048), VD_CRYPT_OK},
    {"gost89_segment_4", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_CFB, 8, 0, 0, 4), VD_CRYPT_INVALID_ARGUMENT},
    {"segment_above_block", VD_CRYPT_MAGMA, with(VD_CRYPT_MODE_CFB, 8, 0, 0, 9), VD_CRYPT_INVALID_ARGUMENT},
    {"meshing_3", VD_CRYPT_MAGMA, with(VD_CRYPT_MODE_CTR, 4, 3), VD_CRYPT_INVALID_ARGUMENT},
    {"acpkm_with_cfb", VD_CRYPT_MAGMA, with(VD_CRYPT_MODE_CFB, 8, 2), VD_CRYPT_INVALID_ARGUMENT},
    {"acpkm_section_4097", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CTR, 8, 2, 4097), VD_CRYPT_INVALID_ARGUMENT},
    {"acpkm_section_32", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CTR, 8, 2, 32), VD_CRYPT_OK},
    {"acpkm_segment_3", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CTR, 8, 2, 0, 3), VD_CRYPT_INVALID_ARGUMENT},
    {"acpkm_segment_4", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_CTR, 8, 2, 0, 4), VD_CRYPT_OK},
    {"aad_outside_mgm", VD_CRYPT_MAGMA, withAad(with(VD_CRYPT_MODE_CTR, 4), kIv, 3), VD_CRYPT_INVALID_ARGUMENT},
    {"mgm_nonce_of_8", VD_CRYPT_KUZNYECHIK, with(VD_CRYPT_MODE_MGM, 8), VD_CRYPT_INVALID_ARGUMENT},
    {"mgm_nonce_top_bit", VD_CRYPT_KUZNYECHIK, withIv(with(VD_CRYPT_MODE_MGM, 16), kHighNonce),
     VD_CRYPT_INVALID_ARGUMENT},
    {"mgm_aad_length_without_aad", VD_CRYPT_MAGMA, withAad(with(VD_CRYPT_MODE_MGM, 8), nullptr, 3),
     VD_CRYPT_INVALID_ARGUMENT},
    {"mgm_aad_over_limit", VD_CRYPT_MAGMA, withAad(with(VD_CRYPT_MODE_MGM, 8), kIv, 0x20000000),
     VD_CRYPT_INVALID_ARGUMENT},
    {"mgm_short_segment", VD_CRYPT_MAGMA, with(VD_CRYPT_MODE_MGM, 8, 0, 0, 4), VD_CRYPT_INVALID_ARGUMENT},
    {"mgm_with_key_meshing", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_MGM, 8), VD_CRYPT_INVALID_ARGUMENT},
    {"mgm_gost89_unmeshed", VD_CRYPT_GOST89_Z, with(VD_CRYPT_MODE_MGM, 8, 1), VD_CRYPT_OK},
};

INSTANTIATE_TEST_SUITE_P(Cases, Initialisation, ::testing::ValuesIn(kInitCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The calls form one sequence on a single context. Each refusal must leave the operation as it
// was, because later lines rely on it still being open.
TEST_F(Modes, ArgumentAndStateChecks)
{
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_MAGMA);
    const Bytes key(32, 3);
    const vd_crypt_cipher_params ecb = modeParams(VD_CRYPT_MODE_ECB, {});
    EXPECT_EQ(vd_crypt_encrypt_init(nullptr, key.data(), 32, &ecb), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_encrypt_init(ctx.get(), nullptr, 32, &ecb), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), 32, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), 16, &ecb), VD_CRYPT_INVALID_ARGUMENT);

    uint8_t buffer[32] = {};
    uint8_t other[32] = {};
    // The arguments are valid, so only the missing initialisation can be the reason. Two lines on,
    // the decrypting call gets the same code because the context was set up for encryption.
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), buffer, other, 8), VD_CRYPT_NOT_INITIALIZED);
    ASSERT_EQ(vd_crypt_encrypt_init(ctx.get(), key.data(), 32, &ecb), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_decrypt_update(ctx.get(), buffer, other, 8), VD_CRYPT_NOT_INITIALIZED);
    // 12 bytes are one and a half Magma blocks. ECB keeps no remainder for the next update, so
    // each call must bring whole blocks.
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), buffer, other, 12), VD_CRYPT_NOT_PADDED);
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), buffer, nullptr, 8), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), nullptr, other, 8), VD_CRYPT_INVALID_ARGUMENT);
    // With a length of 0 the pointers are not examined, so a null one passes here although the
    // line above refuses it for 8 bytes.
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), nullptr, other, 0), VD_CRYPT_OK);
    // Identical buffers count as overlapping, since working in place has its own function. An
    // offset of 4 shares 4 of the 8 bytes and is refused as well; an offset of 8 only touches the
    // first range and is accepted.
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), buffer, buffer, 8), VD_CRYPT_OVERLAPPED_DATA);
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), buffer, buffer + 4, 8), VD_CRYPT_OVERLAPPED_DATA);
    EXPECT_EQ(vd_crypt_encrypt_update(ctx.get(), buffer, buffer + 8, 8), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_encrypt_update_inplace(ctx.get(), buffer, 8), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_encrypt_update_inplace(ctx.get(), nullptr, 8), VD_CRYPT_INVALID_ARGUMENT);
    size_t length = 8;
    // ECB has no tag to return, so an output buffer is refused. The operation stays open, which
    // lets the call with two null pointers end it below.
    EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), buffer, &length), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_decrypt_final(ctx.get(), nullptr, 0), VD_CRYPT_NOT_INITIALIZED);
    EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), nullptr, nullptr), VD_CRYPT_OK);
    // Final ended the operation, so neither an update nor a second final is possible without a new
    // initialisation.
    EXPECT_EQ(vd_crypt_encrypt_update_inplace(ctx.get(), buffer, 8), VD_CRYPT_NOT_INITIALIZED);
    EXPECT_EQ(vd_crypt_encrypt_final(ctx.get(), nullptr, nullptr), VD_CRYPT_NOT_INITIALIZED);
    EXPECT_EQ(vd_crypt_encrypt_final(nullptr, nullptr, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_encrypt_update_inplace(nullptr, buffer, 8), VD_CRYPT_INVALID_ARGUMENT);
    // A null context must be ignored; the check is simply that the call returns.
    vd_crypt_cipher_reset(nullptr);
}

// One context through operations that build different masked schedules
// (MAC rounds, decryption, encryption, with and without meshing), a copy
// taken in the middle of a MAC among them: each gives what a fresh context
// gives.
TEST_F(Modes, OneContextThroughOperationsWithDifferentSchedules)
{
    const Bytes key(32, 0x2b);
    const Bytes iv(8, 0x71);
    // 12000 bytes are 1500 blocks of 8 and pass eleven section ends, so the meshed steps go
    // through many key changes before the next step starts.
    Bytes text(12000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t(i * 7 + 1);
    // 5000 bytes are 4 sections and 904 bytes, so the copy is taken inside a section, after the
    // key has already changed four times.
    const Bytes head(text.begin(), text.begin() + 5000);
    const Bytes tail(text.begin() + 5000, text.end());
    struct Step {
        const char* name;
        int mode; // -1: the GOST 28147-89 MAC
        int meshing;
        bool decrypt;
    };
    // Neighbouring steps differ in operation, direction or meshing, so a schedule left over from
    // the previous step would be the wrong one. Reordering the rows so that like follows like
    // would weaken the test.
    const Step steps[] = {
        {"mac meshed", -1, VD_CRYPT_MESH_DEFAULT, false},  {"cbc decrypt", VD_CRYPT_MODE_CBC, VD_CRYPT_MESH_NONE, true},
        {"cfb meshed", VD_CRYPT_MODE_CFB, VD_CRYPT_MESH_DEFAULT, false},
        {"ecb decrypt meshed", VD_CRYPT_MODE_ECB, VD_CRYPT_MESH_DEFAULT, true},
        {"mac", -1, VD_CRYPT_MESH_NONE, false},            {"ecb encrypt", VD_CRYPT_MODE_ECB, VD_CRYPT_MESH_NONE, false},
        {"cfb decrypt meshed", VD_CRYPT_MODE_CFB, VD_CRYPT_MESH_DEFAULT, true},
        {"mac meshed again", -1, VD_CRYPT_MESH_DEFAULT, false},
    };
    // Runs one step from initialisation to the end and returns its output: 12000 bytes of text for
    // a mode, or two 4-byte tags for a MAC. EXPECT is used because the lambda returns a value.
    auto run = [&](vd_crypt_cipher_ctx* ctx, const Step& step) {
        if (step.mode >= 0) {
            // Either branch yields a temporary, and binding it to a const reference keeps it alive
            // until the end of the block, so the IV is still valid while crypt runs.
            const Bytes& v = step.mode == VD_CRYPT_MODE_ECB ? Bytes() : iv;
            return crypt(ctx, step.decrypt, key, modeParams(step.mode, v, step.meshing), text, {text.size()});
        }
        const vd_crypt_mac_params params = macParams(step.meshing);
        EXPECT_EQ(vd_crypt_mac_init(ctx, key.data(), key.size(), &params), VD_CRYPT_OK);
        EXPECT_EQ(vd_crypt_mac_update(ctx, head.data(), head.size()), VD_CRYPT_OK);
        vd_crypt_cipher_ctx* raw = nullptr;
        EXPECT_EQ(vd_crypt_cipher_dup(ctx, &raw), VD_CRYPT_OK);
        CipherPtr copy(raw);
        Bytes tags;
        // The context comes first and its copy second, so bytes 0 to 3 of the result are the
        // original's tag and bytes 4 to 7 the copy's.
        for (vd_crypt_cipher_ctx* c : {ctx, copy.get()}) {
            uint8_t tag[4];
            size_t length = sizeof tag;
            EXPECT_EQ(vd_crypt_mac_update(c, tail.data(), tail.size()), VD_CRYPT_OK);
            EXPECT_EQ(vd_crypt_mac_final(c, tag, &length), VD_CRYPT_OK);
            tags.insert(tags.end(), tag, tag + sizeof tag);
        }
        return tags;
    };
    // Created once, outside the loop, because carrying its state from step to step is what is
    // being tested. The fresh context in the loop gives the expected result.
    CipherPtr shared = newCipher(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_B);
    for (const Step& step : steps) {
        CipherPtr fresh = newCipher(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_B);
        const Bytes expected = run(fresh.get(), step);
        EXPECT_EQ(toHex(run(shared.get(), step)), toHex(expected)) << step.name;
        // Only the MAC steps return a pair of tags to compare. Without this second check, an error
        // in copying that affected both contexts alike would go unnoticed.
        if (step.mode < 0) {
            EXPECT_EQ(toHex(expected.data(), 4), toHex(expected.data() + 4, 4)) << step.name << ": the copy";
        }
    }
}

// Reads the context's fields directly, since no public call shows whether old key material is
// still there.
TEST_F(Modes, EndingAnOperationWipesKeyAndRegisters)
{
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_KUZNYECHIK);
    const Bytes key(32, 0x5c);
    // Two blocks, so the register is longer than the minimum and a wipe of just the first block
    // would leave bytes behind.
    const Bytes iv(32, 0x6d);
    // Final and reset are separate ways to end an operation, and both must leave the same wiped
    // state. The second round also shows that the context can be set up again after the first.
    for (bool final : {true, false}) {
        const vd_crypt_cipher_params params = modeParams(VD_CRYPT_MODE_CFB, iv, VD_CRYPT_MESH_NONE, 0, 7);
        ASSERT_EQ(vd_crypt_decrypt_init(ctx.get(), key.data(), 32, &params), VD_CRYPT_OK);
        // 20 bytes in segments of 7 are two segments and 6 bytes, so the operation is ended in the
        // middle of a segment, with keystream and register in use.
        uint8_t buffer[20] = {};
        ASSERT_EQ(vd_crypt_decrypt_update_inplace(ctx.get(), buffer, sizeof buffer), VD_CRYPT_OK);
        // The if and else need no braces although ASSERT_EQ expands to an if of its own, because
        // gtest writes its macros so that a following else binds correctly.
        if (final)
            ASSERT_EQ(vd_crypt_decrypt_final(ctx.get(), nullptr, 0), VD_CRYPT_OK);
        else
            vd_crypt_cipher_reset(ctx.get());
        // The memory must still belong to the context after the end of the operation; it is wiped,
        // not released. Its size comes from the cipher's ops, as it depends on the type.
        const auto* state = static_cast<const uint8_t*>(ctx->keyState);
        EXPECT_EQ(std::count(state, state + ctx->ops->keyStateSize, 0), long(ctx->ops->keyStateSize));
        // Counts the zero bytes and expects all of them to be zero. sizeof gives the full size
        // only while reg and reserve are arrays inside the context; for a pointer it would cover
        // just a few bytes.
        EXPECT_EQ(std::count(ctx->reg, ctx->reg + sizeof ctx->reg, 0), long(sizeof ctx->reg));
        EXPECT_EQ(std::count(ctx->reserve, ctx->reserve + sizeof ctx->reserve, 0), long(sizeof ctx->reserve));
        // 16 bytes is one Kuznyechik block, the most keystream this cipher produces at a time.
        EXPECT_EQ(std::count(ctx->mode.keystream, ctx->mode.keystream + 16, 0), 16);
        // With the state back to idle, an update is refused instead of running with the zeroed
        // key.
        EXPECT_EQ(ctx->state, VD_CRYPT_STATE_IDLE);
    }
}

} // namespace
