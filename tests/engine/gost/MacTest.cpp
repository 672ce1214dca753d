// The MACs: OMAC and OMAC-ACPKM with their published examples, OMAC and the
// GOST 28147-89 MAC against GnuTLS and libgcrypt, OMAC-ACPKM against a
// composition of GnuTLS's CTR-ACPKM and OMAC steps, and the checks of
// initialisation, update and final.
#include "CipherTestSupport.h"
#include "ReferenceCiphers.h"
#include "ReferenceKuznyechik.h"

#include "cipher_ctx.h"

#include <gtest/gtest.h>

namespace {

using namespace gosttest;

// Runs during static initialisation, so libgcrypt is started before a test body calls gcryptImit.
// The call is made for its effect; the value itself is not read below.
const bool gcryptReady = startGcrypt();

class Macs : public ::testing::Test {
protected:
    // gtest builds the fixture's members before it calls SetUp, so handle_ already exists when the
    // script is reset. The contexts come later, in the test bodies.
    void SetUp() override { ScriptedRandom::reset(); }
    // Contexts are locals of the test bodies, so they are released before this member is. A
    // context kept in a static would outlive its handle.
    HandlePtr handle_{newHandle()};
};

class MacVectors : public Macs, public ::testing::WithParamInterface<Vector> {};

// One context serves all the plans and then the copy test, so each initialisation must also clear
// what the previous message left behind.
TEST_P(MacVectors, EveryWayOfFeedingGivesThePublishedMac)
{
    const Vector& v = GetParam();
    const int type = cipherType(v.text("cipher"));
    const Bytes key = v.bytes("key");
    const Bytes message = v.message();
    const Bytes expected = v.bytes("mac");
    // The "master" field selects OMAC-ACPKM, not the name of the section the vector came from.
    // Such a vector must also carry a numeric "section", since std::stoul throws on text that does
    // not start with a number.
    const vd_crypt_mac_params params =
        v.has("master") ? macParams(VD_CRYPT_MAC_ACPKM, nullptr, std::stoul(v.text("section")),
                                    std::stoul(v.text("master")))
                        : macParams();
    CipherPtr ctx = newCipher(handle_.get(), type);
    for (const FeedPlan& plan : feedPlans(message.size(), v.line))
        EXPECT_EQ(toHex(mac(ctx.get(), key, params, message, plan.chunks, expected.size())), toHex(expected))
            << plan.name;
    // A copy taken mid-message finishes alike.
    ASSERT_EQ(vd_crypt_mac_init(ctx.get(), key.data(), 32, &params), VD_CRYPT_OK);
    // The extra byte makes the split uneven: 64 bytes divide into 33 and 31, so the copy is taken
    // with an incomplete block pending. The message must not be empty, because half would then be
    // 1 and message.size() - half would wrap round.
    const size_t half = message.size() / 2 + 1;
    ASSERT_EQ(vd_crypt_mac_update(ctx.get(), message.data(), half), VD_CRYPT_OK);
    vd_crypt_cipher_ctx* raw = nullptr;
    ASSERT_EQ(vd_crypt_cipher_dup(ctx.get(), &raw), VD_CRYPT_OK);
    // Owns the copy from here on, so an assertion that fails and returns early still releases it.
    CipherPtr copy(raw);
    // The original is finished before the copy is continued. This would fail if the two shared any
    // buffer that final wipes or alters.
    for (vd_crypt_cipher_ctx* c : {ctx.get(), copy.get()}) {
        ASSERT_EQ(vd_crypt_mac_update(c, message.data() + half, message.size() - half), VD_CRYPT_OK);
        Bytes out(expected.size());
        // Goes in as the capacity of out. Final refuses a capacity of 0, so it has to be set again
        // for each of the two contexts.
        size_t length = out.size();
        ASSERT_EQ(vd_crypt_mac_final(c, out.data(), &length), VD_CRYPT_OK);
        EXPECT_EQ(toHex(out), toHex(expected));
    }
}

// Joins both sections into one list for a single suite. The test tells the two kinds apart by
// their fields, so the order of the list has no effect on the checks.
std::vector<Vector> macVectors()
{
    std::vector<Vector> all = loadVectors("macs.txt", "omac");
    for (const Vector& v : loadVectors("macs.txt", "omac-acpkm"))
        all.push_back(v);
    return all;
}

// gtest wants parameter names that are unique within the suite and made of letters, digits and
// underscores, so the names of the vectors have to meet that across both sections.
INSTANTIATE_TEST_SUITE_P(Published, MacVectors, ::testing::ValuesIn(macVectors()),
                         [](const auto& testCase) { return testCase.param.name(); });

// Lengths around the block and the 1024-byte section.
const size_t kLengths[] = {1, 5, 7, 8, 9, 15, 16, 17, 33, 1023, 1024, 1025, 1032, 1033, 3000};

// Both fields must name the same cipher. Nothing checks the pairing, and a mismatch would show up
// only as differing tags.
struct OmacCase {
    int type;
    gnutls_mac_algorithm_t algorithm;
};

class OmacAgainstGnutls : public Macs, public ::testing::WithParamInterface<OmacCase> {};

TEST_P(OmacAgainstGnutls, MessagesOfManyLengths)
{
    const OmacCase& c = GetParam();
    // The fixed seed gives the same key and data in each run, so a failure can be repeated. The
    // key is drawn before the data; swapping the two draws changes both.
    std::mt19937 random(101);
    const Bytes key = randomBytes(random, 32);
    // Each message is a prefix of these 3000 bytes, so an entry in kLengths above 3000 would read
    // past the end.
    const Bytes all = randomBytes(random, 3000);
    const size_t n = blockSizeOf(c.type);
    CipherPtr ctx = newCipher(handle_.get(), c.type);
    std::vector<size_t> lengths(std::begin(kLengths), std::end(kLengths));
    // The empty message is added to this local list only. kLengths is shared with the GOST
    // 28147-89 test, which therefore runs without it.
    lengths.push_back(0);
    for (size_t length : lengths) {
        const Bytes message(all.begin(), all.begin() + length);
        // gnutls_hmac_fast is not told the size of its output, so the buffer must hold the whole
        // tag: 16 bytes for Kuznyechik, 8 for Magma.
        Bytes expected(n);
        ASSERT_EQ(gnutls_hmac_fast(c.algorithm, key.data(), key.size(), message.data(), message.size(),
                                   expected.data()),
                  0);
        for (const FeedPlan& plan : feedPlans(length, unsigned(length)))
            EXPECT_EQ(toHex(mac(ctx.get(), key, macParams(), message, plan.chunks, n)), toHex(expected))
                << length << " " << plan.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, OmacAgainstGnutls,
                         ::testing::Values(OmacCase{VD_CRYPT_KUZNYECHIK, GNUTLS_MAC_KUZNYECHIK_OMAC},
                                           OmacCase{VD_CRYPT_MAGMA, GNUTLS_MAC_MAGMA_OMAC}));

// libgcrypt's GOST28147_IMIT meshes no key; GnuTLS's param-Z MAC does.
TEST_F(Macs, Gost89MacMatchesLibgcryptAndGnutls)
{
    std::mt19937 random(111);
    const Bytes key = randomBytes(random, 32);
    const Bytes iv = randomBytes(random, 8);
    const Bytes all = randomBytes(random, 3000);
    // Each context is paired with the library that has the same S-boxes: CryptoPro-A with
    // gcryptImit, parameter set Z with GnuTLS. Crossing them would give different tags even
    // without meshing.
    CipherPtr cryptoProA = newCipher(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_A);
    CipherPtr paramZ = newCipher(handle_.get(), VD_CRYPT_GOST89_Z);
    for (size_t length : kLengths) {
        const Bytes message(all.begin(), all.begin() + length);
        // Meshing affects this value only for messages longer than 1024 bytes, so of the shared
        // lengths just 1025, 1032, 1033 and 3000 tell a meshed MAC from an unmeshed one.
        Bytes meshed(4);
        ASSERT_EQ(gnutls_hmac_fast(GNUTLS_MAC_GOST28147_TC26Z_IMIT, key.data(), key.size(), message.data(),
                                   message.size(), meshed.data()),
                  0);
        const Bytes plain = gcryptImit(key, message);
        const Bytes withIv = gcryptImit(key, message, iv);
        for (const FeedPlan& plan : feedPlans(length, unsigned(length))) {
            EXPECT_EQ(toHex(mac(paramZ.get(), key, macParams(), message, plan.chunks, 4)), toHex(meshed))
                << length << " " << plan.name;
            EXPECT_EQ(toHex(mac(cryptoProA.get(), key, macParams(VD_CRYPT_MESH_NONE), message, plan.chunks, 4)),
                      toHex(plain))
                << length << " " << plan.name;
            EXPECT_EQ(
                toHex(mac(cryptoProA.get(), key, macParams(VD_CRYPT_MESH_NONE, &iv), message, plan.chunks, 4)),
                toHex(withIv))
                << length << " " << plan.name;
        }
    }
}

// The key changes when data follows a full section, not when the section fills up. The count is
// therefore (length - 1) / 1024: 1023 / 1024 = 0 for 1024 bytes, 1024 / 1024 = 1 for 1025, and
// 2048 / 1024 = 2 for 2049.
TEST_F(Macs, Gost89MeshingChangesTheKeyOnlyPastTheSection)
{
    const Bytes key(32, 0x13);
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_GOST89_CRYPTOPRO_C);
    for (const auto& [length, changes] : {std::pair<size_t, uint64_t>{1024, 0}, {1025, 1}, {2048, 1}, {2049, 2}}) {
        // The tag is dropped, as only the counter matters here. keyChanges must still hold its
        // value after the MAC has been finished.
        mac(ctx.get(), key, macParams(), Bytes(length, 0x66), {length}, 4);
        EXPECT_EQ(ctx->keyChanges, changes) << length;
    }
    // A short message is transformed twice: the padded block, then zeros.
    const Bytes message{1, 2, 3, 4, 5};
    // The five message bytes padded with zeros to a block. The second block is all zeros, and
    // XORing it into the chain changes nothing, so the rounds are simply applied twice in a row.
    uint8_t chain[8] = {1, 2, 3, 4, 5, 0, 0, 0};
    ASSERT_EQ(vd_crypt_cipher_set_key(ctx.get(), key.data()), VD_CRYPT_OK);
    vd_crypt_cipher_mac_rounds(ctx.get(), chain);
    vd_crypt_cipher_mac_rounds(ctx.get(), chain);
    EXPECT_EQ(toHex(mac(ctx.get(), key, macParams(), message, {5}, 8)), toHex(chain, 8));
}

// OMAC-ACPKM composed from independent parts: GnuTLS's CTR-ACPKM over
// zeros as the master (its 4096-byte sections never end within the 85
// steps of a 4080-byte master section), and OMAC chaining with the
// reference Kuznyechik under each section key.
Bytes omacAcpkmReference(const Bytes& key, size_t section, const Bytes& message)
{
    constexpr size_t n = 16;
    // Rounds up, since a partly filled section needs its own key: 49 bytes with a section of 48
    // give (49 + 47) / 48 = 2 steps. An empty message still processes one padded block and so
    // needs one step.
    const size_t steps = message.empty() ? 1 : (message.size() + section - 1) / section;
    // Each step takes 48 bytes: a 32-byte section key, then 16 bytes for the subkey of the last
    // block. The longest case, 1000 bytes in sections of 16, takes 63 steps or 3024 bytes, which
    // stays within one master section of 4080.
    Bytes stream(steps * (32 + n), 0);
    Bytes iv(n / 2, 0xFF);
    // Encrypting zeros returns the keystream itself, which is the key material wanted here.
    stream = gnutlsEncrypt(GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM, key, iv, stream);

    reference::Block chain{};
    const size_t blocks = message.empty() ? 1 : (message.size() + n - 1) / n;
    for (size_t b = 0; b < blocks; ++b) {
        // With a section of 48, blocks 0 to 2 use step 0 and block 3 uses 48 / 48 = 1. The section
        // must be a multiple of 16, or a block would straddle two keys.
        const size_t step = b * n / section;
        const uint8_t* material = stream.data() + step * (32 + n);
        const reference::Kuznyechik cipher(material);
        reference::Block block{};
        // For an empty message this is 0, which sends the only block down the padding path below.
        // For 17 bytes the second block takes 1.
        const size_t take = std::min(n, message.size() - b * n);
        for (size_t i = 0; i < take; ++i)
            block[i] = message[b * n + i];
        if (b + 1 == blocks) {
            reference::Block subkey;
            // The subkey comes straight from the stream, unlike plain OMAC, which encrypts a zero
            // block to derive it. Only the material of the final step is used for this.
            std::copy(material + 32, material + 32 + n, subkey.begin());
            // Multiplies by x in GF(2^128), first byte most significant. The top bit is saved
            // first because the loop overwrites k[0]; when it was set, 0x87 is folded into the
            // last byte. A last byte of 0x80 alone becomes 0x01 in the byte before it.
            auto doubled = [](reference::Block k) {
                const uint8_t carry = k[0] >> 7;
                for (size_t i = 0; i + 1 < n; ++i)
                    k[i] = uint8_t(k[i] << 1 | k[i + 1] >> 7);
                k[n - 1] = uint8_t(k[n - 1] << 1 ^ (carry ? 0x87 : 0));
                return k;
            };
            // The marker and the doubled subkey go together. A full last block gets neither, so a
            // message that happens to end in 0x80 and zeros does not collide with a shorter padded
            // one.
            if (take < n) {
                block[take] = 0x80;
                subkey = doubled(subkey);
            }
            for (size_t i = 0; i < n; ++i)
                block[i] ^= subkey[i];
        }
        for (size_t i = 0; i < n; ++i)
            chain[i] ^= block[i];
        chain = cipher.encrypt(chain);
    }
    return Bytes(chain.begin(), chain.end());
}

TEST_F(Macs, OmacAcpkmMatchesAnIndependentComposition)
{
    std::mt19937 random(121);
    const Bytes key = randomBytes(random, 32);
    const Bytes all = randomBytes(random, 1000);
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_KUZNYECHIK);
    // A section of 16 changes the key at each block, and 48 is not a power of two, so code that
    // masked instead of dividing would fail here.
    for (size_t section : {16, 48, 64}) {
        for (size_t length : {0, 1, 16, 17, 47, 48, 49, 64, 65, 300, 1000}) {
            const Bytes message(all.begin(), all.begin() + length);
            const Bytes expected = omacAcpkmReference(key, section, message);
            // 4080 is 85 steps of 48 bytes. The reference never renews its master key, so this
            // size must cover all the steps of the longest message.
            const vd_crypt_mac_params params = macParams(VD_CRYPT_MAC_ACPKM, nullptr, section, 4080);
            for (const FeedPlan& plan : feedPlans(length, unsigned(length + section)))
                EXPECT_EQ(toHex(mac(ctx.get(), key, params, message, plan.chunks, 16)), toHex(expected))
                    << section << " " << length << " " << plan.name;
        }
    }
}

TEST_F(Macs, InitialisationChecks)
{
    const Bytes key(32, 7);
    const Bytes iv(8, 1);
    const Bytes shortIv(4, 1);
    CipherPtr gost89 = newCipher(handle_.get(), VD_CRYPT_GOST89_Z);
    CipherPtr kuz = newCipher(handle_.get(), VD_CRYPT_KUZNYECHIK);
    CipherPtr magma = newCipher(handle_.get(), VD_CRYPT_MAGMA);
    const vd_crypt_mac_params plain = macParams();
    // Each of these four calls has one bad argument and is otherwise valid, so the refusal can
    // come only from that argument.
    EXPECT_EQ(vd_crypt_mac_init(nullptr, key.data(), 32, &plain), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_mac_init(kuz.get(), nullptr, 32, &plain), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_mac_init(kuz.get(), key.data(), 32, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_mac_init(kuz.get(), key.data(), 31, &plain), VD_CRYPT_INVALID_ARGUMENT);
    // A master section must be a multiple of the key plus one block: 48 for Kuznyechik (96 passes,
    // 50 does not) and 40 for Magma (80 passes). A section of 40 fails for Kuznyechik because it
    // is not whole 16-byte blocks, while 0 is accepted as the default. The GOST 28147-89 section
    // size is checked only when meshing is on.
    const struct {
        vd_crypt_cipher_ctx* ctx;
        vd_crypt_mac_params params;
        int expected;
    } cases[] = {
        {kuz.get(), macParams(VD_CRYPT_MAC_ACPKM, nullptr, 4096, 96), VD_CRYPT_OK},
        {kuz.get(), macParams(VD_CRYPT_MAC_ACPKM, nullptr, 4096, 50), VD_CRYPT_INVALID_ARGUMENT},
        {kuz.get(), macParams(VD_CRYPT_MAC_ACPKM, nullptr, 4096, 0), VD_CRYPT_INVALID_ARGUMENT},
        {kuz.get(), macParams(VD_CRYPT_MAC_ACPKM, nullptr, 40, 96), VD_CRYPT_INVALID_ARGUMENT},
        {magma.get(), macParams(VD_CRYPT_MAC_ACPKM, nullptr, 0, 80), VD_CRYPT_OK},
        {magma.get(), macParams(VD_CRYPT_MESH_ACPKM), VD_CRYPT_INVALID_ARGUMENT},
        {gost89.get(), macParams(VD_CRYPT_MAC_ACPKM, nullptr, 1024, 80), VD_CRYPT_INVALID_ARGUMENT},
        {gost89.get(), macParams(VD_CRYPT_MESH_DEFAULT, nullptr, 2048), VD_CRYPT_INVALID_ARGUMENT},
        {gost89.get(), macParams(VD_CRYPT_MESH_NONE, nullptr, 2048), VD_CRYPT_OK},
        {gost89.get(), macParams(VD_CRYPT_MESH_DEFAULT, &iv), VD_CRYPT_OK},
        {gost89.get(), macParams(VD_CRYPT_MESH_DEFAULT, &shortIv), VD_CRYPT_INVALID_ARGUMENT},
        {kuz.get(), macParams(VD_CRYPT_MESH_DEFAULT, &shortIv), VD_CRYPT_OK},
    };
    // The contexts are shared between rows, so gost89 also shows that a refused initialisation
    // does not prevent a later good one.
    for (const auto& c : cases)
        EXPECT_EQ(vd_crypt_mac_init(c.ctx, key.data(), 32, &c.params), c.expected)
            << vd_crypt_cipher_type(c.ctx) << " " << c.params.meshing << " " << c.params.master_section_size;
    vd_crypt_mac_params lengthWithoutIv = macParams();
    // A length is set while the default parameters supply no IV, so the two fields contradict each
    // other and initialisation must refuse them.
    lengthWithoutIv.iv_len = 8;
    EXPECT_EQ(vd_crypt_mac_init(gost89.get(), key.data(), 32, &lengthWithoutIv), VD_CRYPT_INVALID_ARGUMENT);
}

TEST_F(Macs, UpdateAndFinalChecks)
{
    const Bytes key(32, 9);
    CipherPtr ctx = newCipher(handle_.get(), VD_CRYPT_KUZNYECHIK);
    uint8_t data[4] = {};
    uint8_t out[20];
    size_t length = sizeof out;
    // An empty update succeeds with a null pointer and even before initialisation, so the length
    // is looked at before the state.
    EXPECT_EQ(vd_crypt_mac_update(ctx.get(), nullptr, 0), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_mac_update(ctx.get(), data, 4), VD_CRYPT_NOT_INITIALIZED);
    EXPECT_EQ(vd_crypt_mac_update(nullptr, data, 4), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_mac_final(ctx.get(), out, &length), VD_CRYPT_NOT_INITIALIZED);
    const vd_crypt_mac_params params = macParams();
    ASSERT_EQ(vd_crypt_mac_init(ctx.get(), key.data(), 32, &params), VD_CRYPT_OK);
    EXPECT_EQ(vd_crypt_mac_update(ctx.get(), nullptr, 4), VD_CRYPT_INVALID_ARGUMENT);
    EXPECT_EQ(vd_crypt_mac_final(ctx.get(), out, nullptr), VD_CRYPT_INVALID_ARGUMENT);
    // A null output asks for the size: length becomes 16 and the operation stays open.
    length = 0;
    EXPECT_EQ(vd_crypt_mac_final(ctx.get(), nullptr, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 16u);
    // Must be cleared again, because the query above left 16 here, which would be enough room. Too
    // small a buffer also reports 16 without ending the MAC, so the next call can still succeed.
    length = 0;
    EXPECT_EQ(vd_crypt_mac_final(ctx.get(), out, &length), VD_CRYPT_INVALID_LENGTH);
    EXPECT_EQ(length, 16u);
    // More room than needed is fine; length comes back as the 16 bytes written.
    length = 20;
    EXPECT_EQ(vd_crypt_mac_final(ctx.get(), out, &length), VD_CRYPT_OK);
    EXPECT_EQ(length, 16u);
    EXPECT_EQ(vd_crypt_mac_final(ctx.get(), out, &length), VD_CRYPT_NOT_INITIALIZED);

    // Reset wipes the MAC key and the master's.
    const vd_crypt_mac_params acpkm = macParams(VD_CRYPT_MAC_ACPKM, nullptr, 32, 96);
    ASSERT_EQ(vd_crypt_mac_init(ctx.get(), key.data(), 32, &acpkm), VD_CRYPT_OK);
    // Must stop the test when it fails, since inner is dereferenced below.
    ASSERT_NE(ctx->inner, nullptr);
    vd_crypt_cipher_reset(ctx.get());
    // Reset clears the key states but leaves them allocated, so they can still be read here. The
    // casts give both list elements one type, which the braced list needs.
    for (const vd_crypt_cipher_ctx* c : {static_cast<const vd_crypt_cipher_ctx*>(ctx.get()),
                                         static_cast<const vd_crypt_cipher_ctx*>(ctx->inner)}) {
        const auto* state = static_cast<const uint8_t*>(c->keyState);
        EXPECT_EQ(std::count(state, state + c->ops->keyStateSize, 0), long(c->ops->keyStateSize));
    }
}

} // namespace
