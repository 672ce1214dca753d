// GOST 28147-89, Magma and Kuznyechik: published examples, the masked forms
// against the plain ones, mask redrawing, and the re-keying transforms
// against libgcrypt and GnuTLS as independent implementations.
#include "CipherTestSupport.h"
#include "ReferenceCiphers.h"
#include "ReferenceKuznyechik.h"

#include "bytes.h"
#include "cipher_ctx.h"
#include "gost89.h"
#include "handle.h"
#include "kuznyechik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <random>

namespace {

using namespace gosttest;

// Initialised before main, so libgcrypt is started before any case opens a cipher with it.
const bool gcryptReady = startGcrypt();

class BlockCipher : public ::testing::Test {
protected:
    // The scripted random state is shared between cases; the reset keeps one case's script out of
    // the next.
    void SetUp() override { ScriptedRandom::reset(); }

    // Makes a keyed context owned by the returned pointer. Two calls with the same key give
    // different masks, which the cases on masking rely on.
    CipherPtr cipher(int type, const Bytes& key)
    {
        vd_crypt_cipher_ctx* c = nullptr;
        EXPECT_EQ(vd_crypt_cipher_new(handle_.get(), type, &c), VD_CRYPT_OK);
        EXPECT_EQ(vd_crypt_cipher_set_key(c, key.data()), VD_CRYPT_OK);
        return CipherPtr(c);
    }

    // Encrypts each block on its own, which amounts to ECB without padding. The input must be a
    // whole number of blocks, or the last step would run past the buffers.
    static Bytes encrypt(const vd_crypt_cipher_ctx* c, const Bytes& in, size_t offset = 0)
    {
        // Blocks read from and written to buffers at an odd offset.
        std::vector<uint8_t> source(in.size() + offset);
        std::vector<uint8_t> target(in.size() + offset);
        std::memcpy(source.data() + offset, in.data(), in.size());
        for (size_t i = 0; i < in.size(); i += c->blockSize)
            vd_crypt_cipher_encrypt_block(c, source.data() + offset + i, target.data() + offset + i);
        return Bytes(target.begin() + offset, target.end());
    }

    // The counterpart of encrypt for whole blocks, without an offset.
    static Bytes decrypt(const vd_crypt_cipher_ctx* c, const Bytes& in)
    {
        Bytes out(in.size());
        for (size_t i = 0; i < in.size(); i += c->blockSize)
            vd_crypt_cipher_decrypt_block(c, in.data() + i, out.data() + i);
        return out;
    }

    uint64_t generatorRequests() const { return handle_->drbg.reseedCounter; }

    HandlePtr handle_{newHandle()};
};

std::vector<TypedVector> cipherVectors()
{
    return loadTypedVectors({{VD_CRYPT_KUZNYECHIK, "block_ciphers.txt", "kuznyechik"},
                             {VD_CRYPT_MAGMA, "block_ciphers.txt", "magma"},
                             {VD_CRYPT_GOST89_Z, "block_ciphers.txt", "gost89-z"}});
}

// Joins the fixture's handle and helpers with one published example per case.
class CipherVectors : public BlockCipher, public ::testing::WithParamInterface<TypedVector> {};

TEST_P(CipherVectors, PublishedExamplesWithManyMaskDraws)
{
    const TypedVector& c = GetParam();
    const Bytes key = c.vector.bytes("key");
    const Bytes plain = c.vector.bytes("plaintext");
    const std::string expected = c.vector.text("ciphertext");
    for (int draw = 0; draw < 50; ++draw) {
        // A new context in each pass draws new masks, while the result must stay the published
        // one. The offset runs from 0 to 7 and starts again, so draw 9 uses offset 1.
        CipherPtr ctx = cipher(c.type, key);
        EXPECT_EQ(toHex(encrypt(ctx.get(), plain, size_t(draw % 8))), expected) << "draw " << draw;
        EXPECT_EQ(toHex(decrypt(ctx.get(), fromHex(expected))), toHex(plain)) << "draw " << draw;
    }
}

INSTANTIATE_TEST_SUITE_P(Published, CipherVectors, ::testing::ValuesIn(cipherVectors()),
                         [](const auto& testCase) { return testCase.param.vector.name(); });

TEST(KuznyechikSchedule, RoundKeysOfRfc7801)
{
    for (const Vector& v : loadVectors("block_ciphers.txt", "kuznyechik-key-schedule")) {
        vdgost::kuznyechik::Block keys[10];
        vdgost::kuznyechik::expandKey(v.bytes("key").data(), keys);
        // Ten round keys of 16 bytes each.
        Bytes all(160);
        for (int i = 0; i < 10; ++i) {
            for (int b = 0; b < 8; ++b) {
                // The low half holds bytes 0 to 7 with the first byte least significant, the high
                // half bytes 8 to 15. Byte 3 of round key 2, for example, lands at index 35 and
                // comes from lo shifted right by 24.
                all[16 * i + b] = uint8_t(keys[i].lo >> (8 * b));
                all[16 * i + 8 + b] = uint8_t(keys[i].hi >> (8 * b));
            }
        }
        EXPECT_EQ(toHex(all), v.text("round-keys"));
    }
}

TEST(MagmaRoundFunction, TransformationsOfRfc8891)
{
    vdgost::gost89::ExpandedSbox sbox;
    vdgost::gost89::expandSbox(vdgost::gost89::kSboxTc26Z, &sbox);
    // The expanded tables fold in the rotation: t alone is T rotated back.
    for (const Vector& v : loadVectors("block_ciphers.txt", "magma-t")) {
        const auto in = uint32_t(std::stoul(v.text("in"), nullptr, 16));
        // The round function ends in a rotation left by 11; rotating right by 11 leaves the
        // substitution alone, as the example gives it.
        EXPECT_EQ(std::rotr(vdgost::gost89::roundFunction(sbox, in), 11), std::stoul(v.text("out"), nullptr, 16));
    }
    for (const Vector& v : loadVectors("block_ciphers.txt", "magma-g")) {
        const auto k = uint32_t(std::stoul(v.text("k"), nullptr, 16));
        const auto a = uint32_t(std::stoul(v.text("a"), nullptr, 16));
        // The sum of k and a is taken in 32 bits, so it wraps modulo 2^32 as the cipher's round
        // requires. Here the rotation is part of the published result and stays in.
        EXPECT_EQ(vdgost::gost89::roundFunction(sbox, k + a), std::stoul(v.text("out"), nullptr, 16));
    }
}

// The five S-box sets of GOST 28147-89 against libgcrypt's.
struct SboxOid {
    int type;
    const char* oid;
};

class Gost89Sboxes : public BlockCipher, public ::testing::WithParamInterface<SboxOid> {};

TEST_P(Gost89Sboxes, RandomKeysMatchLibgcrypt)
{
    // A fixed seed gives the same keys and texts on every run, so a failure can be reproduced from
    // its trial number.
    std::mt19937 random(11);
    for (int trial = 0; trial < 20; ++trial) {
        Bytes key(32);
        Bytes plain(64);
        for (auto& b : key)
            b = uint8_t(random());
        for (auto& b : plain)
            b = uint8_t(random());
        gcry_cipher_hd_t h;
        // ECB, to match the block by block helper: the 64 bytes are eight independent blocks.
        ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0), 0u);
        ASSERT_EQ(gcry_cipher_setkey(h, key.data(), key.size()), 0u);
        // A macro ending in a semicolon: it cannot sit inside an assertion.
        const gcry_error_t sboxError = gcry_cipher_set_sbox(h, GetParam().oid);
        ASSERT_EQ(sboxError, 0u);
        Bytes expected(plain.size());
        gcry_cipher_encrypt(h, expected.data(), expected.size(), plain.data(), plain.size());
        gcry_cipher_close(h);
        CipherPtr ctx = cipher(GetParam().type, key);
        EXPECT_EQ(toHex(encrypt(ctx.get(), plain)), toHex(expected)) << "trial " << trial;
        EXPECT_EQ(toHex(decrypt(ctx.get(), expected)), toHex(plain)) << "trial " << trial;
    }
}

// Each type must stand beside the identifier of the same S-box set, since the identifier alone
// tells libgcrypt which set to load.
INSTANTIATE_TEST_SUITE_P(AllSets, Gost89Sboxes,
                         ::testing::Values(SboxOid{VD_CRYPT_GOST89_Z, "1.2.643.7.1.2.5.1.1"},
                                           SboxOid{VD_CRYPT_GOST89_CRYPTOPRO_A, "1.2.643.2.2.31.1"},
                                           SboxOid{VD_CRYPT_GOST89_CRYPTOPRO_B, "1.2.643.2.2.31.2"},
                                           SboxOid{VD_CRYPT_GOST89_CRYPTOPRO_C, "1.2.643.2.2.31.3"},
                                           SboxOid{VD_CRYPT_GOST89_CRYPTOPRO_D, "1.2.643.2.2.31.4"}));

TEST_F(BlockCipher, MaskedGost89EqualsPlainRoundsForManyMasks)
{
    std::mt19937 random(5);
    vdgost::gost89::ExpandedSbox sbox;
    vdgost::gost89::expandSbox(vdgost::gost89::kSboxCryptoProA, &sbox);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes key(32);
        for (auto& b : key)
            b = uint8_t(random());
        // The plain rounds take the key as eight little-endian words. The first word comes from
        // key bytes 0 to 3, the last from bytes 28 to 31.
        uint32_t words[8];
        for (int i = 0; i < 8; ++i)
            words[i] = vdgost::loadLe32(key.data() + 4 * i);
        CipherPtr ctx = cipher(VD_CRYPT_GOST89_CRYPTOPRO_A, key);
        const uint32_t n1 = random();
        const uint32_t n2 = random();
        // The two halves of a block. Both forms work in place, so each gets its own copy to start
        // from.
        uint32_t p1 = n1;
        uint32_t p2 = n2;
        vdgost::gost89::encryptPlain(sbox, words, p1, p2);
        uint32_t m1 = n1;
        uint32_t m2 = n2;
        // The key state is an untyped pointer; the cast holds because the context was made with a
        // GOST 28147-89 type.
        vdgost::gost89::encryptMasked(static_cast<vdgost::gost89::MaskedKey*>(ctx->keyState), m1, m2);
        ASSERT_EQ(m1, p1) << trial;
        ASSERT_EQ(m2, p2) << trial;
    }
}

TEST_F(BlockCipher, MaskedKuznyechikEqualsReferenceForManyMasks)
{
    std::mt19937 random(6);
    for (int trial = 0; trial < 50; ++trial) {
        Bytes key(32);
        reference::Block plain;
        for (auto& b : key)
            b = uint8_t(random());
        for (auto& b : plain)
            b = uint8_t(random());
        // The model knows nothing of masks. Each trial has a new key, a new block and, through the
        // new context, new masks.
        const reference::Kuznyechik model(key.data());
        CipherPtr ctx = cipher(VD_CRYPT_KUZNYECHIK, key);
        const Bytes out = encrypt(ctx.get(), Bytes(plain.begin(), plain.end()));
        const reference::Block expected = model.encrypt(plain);
        ASSERT_EQ(toHex(out), toHex(expected.data(), 16)) << trial;
    }
}

// Same key, different masks: different key states, same ciphertext.
TEST_F(BlockCipher, ContextsWithDifferentMasksAgree)
{
    const Bytes key(32, 0x3c);
    Bytes plain(64);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i);
    for (int type : {VD_CRYPT_GOST89_CRYPTOPRO_B, VD_CRYPT_MAGMA, VD_CRYPT_KUZNYECHIK}) {
        CipherPtr first = cipher(type, key);
        CipherPtr second = cipher(type, key);
        // The size comes from the cipher's own table, so one comparison serves all key state
        // layouts. One differing byte is enough to show that the masks differ.
        const size_t size = first->ops->keyStateSize;
        EXPECT_NE(std::memcmp(first->keyState, second->keyState, size), 0) << type;
        EXPECT_EQ(toHex(encrypt(first.get(), plain)), toHex(encrypt(second.get(), plain))) << type;
    }
}

// The masks drawn for the key state: the split words and mask bits of the
// 64-bit ciphers, the second shares and schedule masks of Kuznyechik.
Bytes maskMaterial(const vd_crypt_cipher_ctx* ctx)
{
    // Copies an object's raw bytes, so that masks of different types can be joined and compared as
    // one string.
    auto bytesOf = [](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return Bytes(b, b + n);
    };
    // The type decides which structure the key state really is; reading it as the other one would
    // give meaningless bytes.
    if (ctx->type == VD_CRYPT_KUZNYECHIK) {
        const auto* k = static_cast<const vdgost::kuznyechik::MaskedKey*>(ctx->keyState);
        Bytes out = bytesOf(k->scheduleMasks, sizeof k->scheduleMasks);
        for (const auto& shares : k->encrypt) {
            // The second share alone is taken. The first depends on the key as well and would
            // differ at every key change, even with the masks kept.
            const Bytes share = bytesOf(&shares[1], sizeof shares[1]);
            out.insert(out.end(), share.begin(), share.end());
        }
        return out;
    }
    const auto* k = static_cast<const vdgost::gost89::MaskedKey*>(ctx->keyState);
    // The 64-bit ciphers share one key state layout, so this part serves Magma and the GOST
    // 28147-89 types alike.
    Bytes out = bytesOf(k->split, sizeof k->split);
    const Bytes prime = bytesOf(k->splitPrime, sizeof k->splitPrime);
    out.insert(out.end(), prime.begin(), prime.end());
    const Bytes bits = bytesOf(&k->maskBits, sizeof k->maskBits);
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// Masks change at initialisation and at every eighth key change (counter
// values 0, 8, 16, ...), nowhere else, and no two draws repeat: also past
// the point where the masking drawn ahead in one generator call runs out.
TEST_F(BlockCipher, MasksAreRedrawnAtInitialisationAndEveryEighthKeyChange)
{
    for (int type : {VD_CRYPT_GOST89_CRYPTOPRO_A, VD_CRYPT_MAGMA, VD_CRYPT_KUZNYECHIK}) {
        CipherPtr ctx = cipher(type, Bytes(32, 1));
        // Starts with the masks drawn at initialisation, so a later repeat of those is caught too.
        std::vector<Bytes> draws{maskMaterial(ctx.get())};
        std::vector<int> redrawnAt;
        std::vector<int> expected;
        // Changes 1, 9, 17 and so on up to 81 redraw, which makes eleven redraws besides the first
        // draw.
        for (int change = 1; change <= 81; ++change) {
            const int status = type == VD_CRYPT_GOST89_CRYPTOPRO_A ? vd_crypt_cipher_mesh_cryptopro(ctx.get(), nullptr)
                                                                   : vd_crypt_cipher_acpkm(ctx.get());
            ASSERT_EQ(status, VD_CRYPT_OK);
            const Bytes masks = maskMaterial(ctx.get());
            // Compared with the latest draw, so a change that keeps the masks adds nothing to
            // either list.
            if (masks != draws.back()) {
                redrawnAt.push_back(change);
                draws.push_back(masks);
            }
            // The counter holds the number of changes already made: it is 0 at change 1 and 8 at
            // change 9, hence the remainder 1.
            if (change % 8 == 1)
                expected.push_back(change);
        }
        EXPECT_EQ(redrawnAt, expected) << type;
        // Sorting puts equal draws side by side, so the search for equal neighbours finds a repeat
        // between any two draws, however far apart.
        std::sort(draws.begin(), draws.end());
        EXPECT_EQ(std::adjacent_find(draws.begin(), draws.end()), draws.end()) << type;
        EXPECT_EQ(ctx->keyChanges, 81u);
    }
}

TEST_F(BlockCipher, CopyContinuesLikeItsSource)
{
    for (int type : {VD_CRYPT_GOST89_CRYPTOPRO_C, VD_CRYPT_MAGMA, VD_CRYPT_KUZNYECHIK}) {
        CipherPtr ctx = cipher(type, Bytes(32, 9));
        const bool gost89 = vd_crypt_cipher_family(type) == VD_CRYPT_FAMILY_GOST89;
        // Meshing also transforms the register, which is why the registers are compared below; the
        // ACPKM change takes the context alone.
        auto rekey = [&](vd_crypt_cipher_ctx* c) {
            return gost89 ? vd_crypt_cipher_mesh_cryptopro(c, c->reg) : vd_crypt_cipher_acpkm(c);
        };
        // Five changes before the copy move the counter off zero, so a copy that started counting
        // afresh would redraw its masks at the wrong change.
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(rekey(ctx.get()), VD_CRYPT_OK);
        vd_crypt_cipher_ctx* raw = nullptr;
        ASSERT_EQ(vd_crypt_cipher_dup(ctx.get(), &raw), VD_CRYPT_OK);
        // The duplicate is a separate object that the caller must free, so it goes into an owning
        // pointer at once.
        CipherPtr copy(raw);
        EXPECT_EQ(vd_crypt_cipher_type(copy.get()), type);
        const Bytes plain(48, 0xa5);
        // These are changes six to ten. The ninth finds the counter at 8 and redraws, so source
        // and copy are compared on both sides of a redraw.
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(rekey(ctx.get()), VD_CRYPT_OK);
            ASSERT_EQ(rekey(copy.get()), VD_CRYPT_OK);
            EXPECT_EQ(toHex(encrypt(ctx.get(), plain)), toHex(encrypt(copy.get(), plain))) << type;
            EXPECT_EQ(toHex(ctx->reg, 8), toHex(copy->reg, 8));
        }
        // Both refreshed at the eighth change: the copy from draws of its
        // own, not from the masking its source had drawn ahead.
        EXPECT_NE(toHex(maskMaterial(ctx.get())), toHex(maskMaterial(copy.get()))) << type;
    }
}

// A schedule the new key's operation does not run holds zeros, not the
// previous key's rounds.
TEST_F(BlockCipher, ScheduleLeftOutByTheNextKeyIsWiped)
{
    namespace g = vdgost::gost89;
    CipherPtr ctx = cipher(VD_CRYPT_GOST89_Z, Bytes(32, 0x42));
    const auto* state = static_cast<const g::MaskedKey*>(ctx->keyState);
    // Takes the array by reference, so sizeof gives the size of the whole array and not of a
    // pointer.
    auto zero = [](const auto& rounds) {
        const auto* b = reinterpret_cast<const uint8_t*>(rounds);
        return std::count(b, b + sizeof rounds, 0) == long(sizeof rounds);
    };
    // The ordinary key setting has filled all three schedules; without this check the zeros found
    // later would prove nothing.
    EXPECT_FALSE(zero(state->encryptRounds) || zero(state->decryptRounds) || zero(state->macRounds));
    // The flags name the schedules to build: MAC and decryption are kept, and the encryption
    // rounds of the earlier key must be cleared.
    ASSERT_EQ(vd_crypt_cipher_set_key_for(ctx.get(), Bytes(32, 0x43).data(), g::kMacSchedule | g::kDecryptSchedule),
              VD_CRYPT_OK);
    EXPECT_TRUE(zero(state->encryptRounds));
    EXPECT_FALSE(zero(state->decryptRounds) || zero(state->macRounds));
    // Key changes by meshing keep the operation's choice.
    ASSERT_EQ(vd_crypt_cipher_mesh_cryptopro(ctx.get(), nullptr), VD_CRYPT_OK);
    // The choice is stored in the key state, which is how a key change finds it again. Losing it
    // would bring the encryption rounds back.
    EXPECT_EQ(state->schedules, g::kMacSchedule | g::kDecryptSchedule);
    EXPECT_TRUE(zero(state->encryptRounds));
}

TEST_F(BlockCipher, WipingClearsKeyMaterialButKeepsTheSboxes)
{
    CipherPtr ctx = cipher(VD_CRYPT_GOST89_Z, Bytes(32, 0x77));
    auto* state = static_cast<vdgost::gost89::MaskedKey*>(ctx->keyState);
    // A copy from before the wipe, since the comparison needs the tables as they were.
    const vdgost::gost89::ExpandedSbox sbox = state->sbox;
    vd_crypt_cipher_wipe_key(ctx.get());
    EXPECT_EQ(std::memcmp(&state->sbox, &sbox, sizeof sbox), 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(state->a);
    // Everything from member a to the end of the structure counts as key material, and the S-box
    // tables must lie before it. A new secret member belongs behind a, or this check would not see
    // it.
    const size_t keyBytes = sizeof(*state) - offsetof(vdgost::gost89::MaskedKey, a);
    EXPECT_EQ(std::count(bytes, bytes + keyBytes, 0), long(keyBytes));
    // The masking drawn ahead goes with the key.
    EXPECT_EQ(std::count(ctx->reserve, ctx->reserve + sizeof ctx->reserve, 0), long(sizeof ctx->reserve));
    EXPECT_EQ(ctx->reserveLeft, 0u);

    CipherPtr kuz = cipher(VD_CRYPT_KUZNYECHIK, Bytes(32, 0x77));
    vd_crypt_cipher_wipe_key(kuz.get());
    // The Kuznyechik state has no part worth keeping, so every byte must be zero.
    const auto* all = static_cast<const uint8_t*>(kuz->keyState);
    EXPECT_EQ(std::count(all, all + kuz->ops->keyStateSize, 0), long(kuz->ops->keyStateSize));
}

TEST_F(BlockCipher, CreationChecks)
{
    vd_crypt_cipher_ctx* c = nullptr;
    // None of these numbers is a cipher type. Each must be refused without writing to c, as the
    // null check further down confirms.
    for (int type : {0, 15, 21, 33, 47, 49})
        EXPECT_EQ(vd_crypt_cipher_new(handle_.get(), type, &c), VD_CRYPT_BAD_ALG) << type;
    EXPECT_EQ(vd_crypt_cipher_new(nullptr, VD_CRYPT_MAGMA, &c), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_cipher_new(handle_.get(), VD_CRYPT_MAGMA, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(c, nullptr);
    // Asking a null context for its type is allowed and gives 0.
    EXPECT_EQ(vd_crypt_cipher_type(nullptr), 0);
}

// CryptoPro key meshing inside CFB, against libgcrypt's GOST28147_MESH.
TEST_F(BlockCipher, CryptoProMeshingMatchesLibgcryptCfb)
{
    std::mt19937 random(21);
    Bytes key(32);
    Bytes iv(8);
    // The 4120 bytes reach past 1024, 2048, 3072 and 4096, which makes four meshings, with three
    // more blocks after the last one.
    Bytes plain(4096 + 24);
    // Key, IV and text come from one generator in this order; changing the order changes the data
    // of the case.
    for (auto* b : {&key, &iv, &plain}) {
        for (auto& x : *b)
            x = uint8_t(random());
    }
    gcry_cipher_hd_t h;
    ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147_MESH, GCRY_CIPHER_MODE_CFB, 0), 0u);
    gcry_cipher_setkey(h, key.data(), key.size());
    gcry_cipher_set_sbox(h, "1.2.643.2.2.31.1");
    gcry_cipher_setiv(h, iv.data(), iv.size());
    Bytes expected(plain.size());
    gcry_cipher_encrypt(h, expected.data(), expected.size(), plain.data(), plain.size());
    gcry_cipher_close(h);

    CipherPtr ctx = cipher(VD_CRYPT_GOST89_CRYPTOPRO_A, key);
    // The register starts as the IV. It lives in the context because meshing has to transform it
    // along with the key.
    std::memcpy(ctx->reg, iv.data(), 8);
    Bytes out(plain.size());
    for (size_t offset = 0; offset < plain.size(); offset += 8) {
        // The key changes before the first block of each new 1024 bytes. Offset 0 is left out,
        // since the first section runs under the key as given.
        if (offset > 0 && offset % 1024 == 0) {
            ASSERT_EQ(vd_crypt_cipher_mesh_cryptopro(ctx.get(), ctx->reg), VD_CRYPT_OK);
        }
        uint8_t gamma[8];
        vd_crypt_cipher_encrypt_block(ctx.get(), ctx->reg, gamma);
        // The ciphertext byte goes both to the output and into the register, which is the feedback
        // the next block encrypts.
        for (int i = 0; i < 8; ++i)
            ctx->reg[i] = out[offset + i] = plain[offset + i] ^ gamma[i];
    }
    EXPECT_EQ(toHex(out), toHex(expected));
    EXPECT_EQ(ctx->keyChanges, 4u);
}

// ACPKM re-keying inside CTR, against GnuTLS's CTR-ACPKM (sections of 4 KiB
// for Kuznyechik and 1 KiB for Magma).
struct AcpkmCase {
    int type;
    gnutls_cipher_algorithm_t algorithm;
    // The number of bytes processed under one key; it must be a multiple of the block size for the
    // re-keying test in the loop to hit it.
    size_t section;
};

class Acpkm : public BlockCipher, public ::testing::WithParamInterface<AcpkmCase> {};

TEST_P(Acpkm, CtrAcpkmMatchesGnutls)
{
    const AcpkmCase& c = GetParam();
    std::mt19937 random(31);
    Bytes key(32);
    // This first key serves just to learn the block size, which the lengths below depend on. The
    // real key is set once the data is drawn.
    CipherPtr ctx = cipher(c.type, Bytes(32, 0));
    const size_t n = ctx->blockSize;
    Bytes iv(n / 2);
    // Three full sections and five blocks. For Magma that is 3 * 1024 + 40 = 3112 bytes, with
    // re-keying at 1024, 2048 and 3072.
    Bytes plain(3 * c.section + 5 * n);
    for (auto* b : {&key, &iv, &plain}) {
        for (auto& x : *b)
            x = uint8_t(random());
    }
    const Bytes expected = gnutlsEncrypt(c.algorithm, key, iv, plain);

    ASSERT_EQ(vd_crypt_cipher_set_key(ctx.get(), key.data()), VD_CRYPT_OK);
    // The IV fills the first half of the counter block and the second half counts from zero. The
    // counter runs on through the re-keying and is not reset.
    Bytes counter(n, 0);
    std::memcpy(counter.data(), iv.data(), iv.size());
    Bytes out(plain.size());
    for (size_t offset = 0; offset < plain.size(); offset += n) {
        if (offset > 0 && offset % c.section == 0) {
            ASSERT_EQ(vd_crypt_cipher_acpkm(ctx.get()), VD_CRYPT_OK);
        }
        // Large enough for either cipher; Magma fills just the first eight bytes.
        uint8_t gamma[16];
        vd_crypt_cipher_encrypt_block(ctx.get(), counter.data(), gamma);
        for (size_t i = 0; i < n; ++i)
            out[offset + i] = plain[offset + i] ^ gamma[i];
        // Adds one to the counter as a big-endian number: starting from the last byte, it moves on
        // to the left as long as a byte wraps to 0. So 00 ff becomes 01 00.
        for (size_t i = n; i-- > 0 && ++counter[i] == 0;) {
        }
    }
    EXPECT_EQ(toHex(out), toHex(expected));
}

INSTANTIATE_TEST_SUITE_P(Both, Acpkm,
                         ::testing::Values(AcpkmCase{VD_CRYPT_KUZNYECHIK, GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM, 4096},
                                           AcpkmCase{VD_CRYPT_MAGMA, GNUTLS_CIPHER_MAGMA_CTR_ACPKM, 1024}));

// The sixteen-round MAC transform, chained as the GOST 28147-89 MAC
// (no IV, whole blocks), against libgcrypt's.
TEST_F(BlockCipher, MacRoundsMatchLibgcryptImitovstavka)
{
    std::mt19937 random(41);
    for (int trial = 0; trial < 10; ++trial) {
        Bytes key(32);
        // From 2 blocks in the first trial to 11 in the last, 16 to 88 bytes, so no padding comes
        // into it.
        Bytes message(8 * (trial + 2));
        for (auto* b : {&key, &message}) {
            for (auto& x : *b)
                x = uint8_t(random());
        }
        const Bytes expected = gcryptImit(key, message);

        CipherPtr ctx = cipher(VD_CRYPT_GOST89_CRYPTOPRO_A, key);
        // The chain starts from zero because this MAC has no IV.
        uint8_t chain[8] = {};
        for (size_t offset = 0; offset < message.size(); offset += 8) {
            for (int i = 0; i < 8; ++i)
                chain[i] ^= message[offset + i];
            // Replaces the chain in place after the block has been mixed in; the next block is
            // added to the result.
            vd_crypt_cipher_mac_rounds(ctx.get(), chain);
        }
        // The MAC is the first four bytes of the final chain, so the rest is left out of the
        // comparison.
        EXPECT_EQ(toHex(chain, 4), toHex(expected)) << trial;
    }
}

} // namespace
