// The engine's ciphers through EVP with the engine as the default:
// registration and aliases, the published examples, the primitives' own
// results and GnuTLS, streaming, copies and reuse, the controls, the tags of
// the OMAC ciphers and the ASN.1 parameters.
#include "CipherTestSupport.h"
#include "EvpTestSupport.h"

#include "vd_crypt_digest.h"
#include "vd_crypt_keytree.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <gnutls/crypto.h>

#include <cstring>

namespace enginetest {
namespace {

// Runs during static initialisation, before main starts the tests, so the environment is set up
// ahead of the first one. GoogleTest takes ownership of the object; the variable exists only to
// have something to initialise.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

constexpr unsigned long kCommonFlags = 0x470;
constexpr unsigned long kOmacFlags = EVP_CIPH_FLAG_CUSTOM_CIPHER | EVP_CIPH_FLAG_CIPHER_WITH_MAC;

// A cipher as the tables give it, and how the primitives compute it.
struct CipherCase {
    const char* name;
    int nid;
    // The mode EVP reports, which need not be the one that is computed: gost89-cnt reports OFB but
    // is calculated with the CNT mode in libraryMode.
    int mode;
    int blockSize;
    int ivLength;
    // Whether the cipher pads by default. Where this is false, EVP_CIPH_NO_PADDING is expected
    // among its flags.
    bool padding;
    bool omac;
    int libraryType;
    int libraryMode;
    int meshing;
    // Bytes encrypted under one key before ACPKM changes it. It is 0 for the ciphers with the
    // default meshing, which are given no size.
    uint64_t section;
};

void PrintTo(const CipherCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr int kZ = VD_CRYPT_GOST89_Z;
constexpr int kA = VD_CRYPT_GOST89_CRYPTOPRO_A;
constexpr int kK = VD_CRYPT_KUZNYECHIK;
constexpr int kM = VD_CRYPT_MAGMA;
constexpr int kMesh = VD_CRYPT_MESH_DEFAULT;
constexpr int kAcpkm = VD_CRYPT_MESH_ACPKM;

// The order matters twice. The engine's selector must list its NIDs in this order, and several
// tests below pick a cipher by its index here, for example 0 for gost89 or 10 for
// kuznyechik-ctr-acpkm. A row inserted in the middle shifts those indices.
const CipherCase kCiphers[] = {
    {"gost89", 813, EVP_CIPH_CFB_MODE, 1, 8, false, false, kZ, VD_CRYPT_MODE_CFB, kMesh, 0},
    {"gost89-cnt", 814, EVP_CIPH_OFB_MODE, 1, 8, false, false, kA, VD_CRYPT_MODE_CNT, kMesh, 0},
    {"gost89-cnt-12", 975, EVP_CIPH_OFB_MODE, 1, 8, false, false, kZ, VD_CRYPT_MODE_CNT, kMesh, 0},
    {"gost89-cbc", 1009, EVP_CIPH_CBC_MODE, 8, 8, true, false, kZ, VD_CRYPT_MODE_CBC, kMesh, 0},
    {"gost89-ecb", 1010, EVP_CIPH_ECB_MODE, 8, 0, true, false, kZ, VD_CRYPT_MODE_ECB, kMesh, 0},
    {"kuznyechik-ecb", 1012, EVP_CIPH_ECB_MODE, 16, 0, true, false, kK, VD_CRYPT_MODE_ECB, kMesh, 0},
    {"kuznyechik-cbc", 1015, EVP_CIPH_CBC_MODE, 16, 16, true, false, kK, VD_CRYPT_MODE_CBC, kMesh, 0},
    {"kuznyechik-ofb", 1014, EVP_CIPH_OFB_MODE, 1, 16, false, false, kK, VD_CRYPT_MODE_OFB, kMesh, 0},
    {"kuznyechik-cfb", 1016, EVP_CIPH_CFB_MODE, 1, 16, false, false, kK, VD_CRYPT_MODE_CFB, kMesh, 0},
    {"kuznyechik-ctr", 1013, EVP_CIPH_CTR_MODE, 1, 8, false, false, kK, VD_CRYPT_MODE_CTR, kMesh, 0},
    {"kuznyechik-ctr-acpkm", 1177, EVP_CIPH_CTR_MODE, 1, 8, false, false, kK, VD_CRYPT_MODE_CTR, kAcpkm, 4096},
    {"kuznyechik-ctr-acpkm-omac", 1178, EVP_CIPH_CTR_MODE, 1, 16, false, true, kK, VD_CRYPT_MODE_CTR, kAcpkm,
     262144},
    {"magma-ecb", 1187, EVP_CIPH_ECB_MODE, 8, 0, true, false, kM, VD_CRYPT_MODE_ECB, kMesh, 0},
    {"magma-cbc", 1190, EVP_CIPH_CBC_MODE, 8, 8, true, false, kM, VD_CRYPT_MODE_CBC, kMesh, 0},
    {"magma-ofb", 1189, EVP_CIPH_OFB_MODE, 1, 8, false, false, kM, VD_CRYPT_MODE_OFB, kMesh, 0},
    {"magma-cfb", 1191, EVP_CIPH_CFB_MODE, 1, 8, false, false, kM, VD_CRYPT_MODE_CFB, kMesh, 0},
    {"magma-ctr", 1188, EVP_CIPH_CTR_MODE, 1, 4, false, false, kM, VD_CRYPT_MODE_CTR, kMesh, 0},
    {"magma-ctr-acpkm", 1174, EVP_CIPH_CTR_MODE, 1, 4, false, false, kM, VD_CRYPT_MODE_CTR, kAcpkm, 1024},
    {"magma-ctr-acpkm-omac", 1175, EVP_CIPH_CTR_MODE, 1, 12, false, true, kM, VD_CRYPT_MODE_CTR, kAcpkm, 8192},
};

// Leaves out the OMAC ciphers, which derive their working keys from the key and the IV, so a
// direct call of the primitive with the same key would not give their output.
std::vector<CipherCase> plainCiphers()
{
    std::vector<CipherCase> cases;
    for (const CipherCase& c : kCiphers)
        if (!c.omac)
            cases.push_back(c);
    return cases;
}

const Bytes kKey = fromHex("8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef");

const EVP_CIPHER* cipherOf(const CipherCase& c)
{
    return EVP_get_cipherbynid(c.nid);
}

// A different seed gives a different IV for the same cipher. For ECB the length is 0 and the
// result is empty, which startCipher turns into a null pointer.
Bytes ivFor(const CipherCase& c, unsigned seed = 1)
{
    return bytesOf(static_cast<size_t>(c.ivLength), seed);
}

// A context set up for the cipher, key and IV; padding off unless asked.
CipherCtx startCipher(const EVP_CIPHER* cipher, bool encrypt, const Bytes& key, const Bytes& iv,
                      bool padding = false)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The cipher is chosen first without a key, because the padding setting belongs to a context
    // that already has its cipher. Key and IV follow in a second call.
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0), 1) << drainErrors();
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // The direction -1 keeps the one chosen by the first call.
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), -1), 1)
        << drainErrors();
    return ctx;
}

// Feeds the data in the chunks and finishes; the output as EVP gives it.
Bytes runCipher(EVP_CIPHER_CTX* ctx, const Bytes& in, const std::vector<size_t>& chunks, bool expectFinal = true)
{
    // The spare 64 bytes leave room for a padding block, which makes the output longer than the
    // input.
    Bytes out(in.size() + 64);
    int total = 0;
    size_t position = 0;
    // The chunks must add up to the size of the input. Nothing here checks that, and a larger sum
    // would read past its end.
    for (size_t chunk : chunks) {
        int length = 0;
        EXPECT_EQ(EVP_CipherUpdate(ctx, out.data() + total, &length, in.data() + position, static_cast<int>(chunk)),
                  1)
            << drainErrors();
        // The output position moves by what EVP wrote and the input position by what was fed; in
        // the block modes the two differ while a partial block is held back.
        total += length;
        position += chunk;
    }
    int length = 0;
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + total, &length), expectFinal ? 1 : 0) << drainErrors();
    out.resize(static_cast<size_t>(total + length));
    return out;
}

Bytes evpCrypt(const CipherCase& c, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
               const std::vector<size_t>& chunks)
{
    // Padding stays off, so a block mode needs input of whole blocks, and the output is as long as
    // the input.
    CipherCtx ctx = startCipher(cipherOf(c), encrypt, key, iv);
    return runCipher(ctx.get(), in, chunks);
}

Bytes libraryCrypt(int type, int mode, int meshing, uint64_t section, bool decrypt, const Bytes& key,
                   const Bytes& iv, const Bytes& in)
{
    // The handle is declared before the cipher made from it, so it is destroyed after it.
    gosttest::HandlePtr handle(gosttest::newHandle());
    gosttest::CipherPtr cipher = gosttest::newCipher(handle.get(), type);
    return gosttest::crypt(cipher.get(), decrypt, key, gosttest::modeParams(mode, iv, meshing, section), in,
                           {in.size()});
}

Bytes libraryCrypt(const CipherCase& c, bool decrypt, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    return libraryCrypt(c.libraryType, c.libraryMode, c.meshing, c.section, decrypt, key, iv, in);
}

Bytes gnutlsEncrypt(gnutls_cipher_algorithm_t algorithm, const Bytes& key, const Bytes& iv, const Bytes& in)
{
    gnutls_cipher_hd_t h;
    // The GnuTLS datum has no const pointer, hence the casts; key and IV are only read.
    gnutls_datum_t keyDatum{const_cast<unsigned char*>(key.data()), static_cast<unsigned>(key.size())};
    gnutls_datum_t ivDatum{const_cast<unsigned char*>(iv.data()), static_cast<unsigned>(iv.size())};
    EXPECT_EQ(gnutls_cipher_init(&h, algorithm, &keyDatum, &ivDatum), 0);
    Bytes out(in.size());
    EXPECT_EQ(gnutls_cipher_encrypt2(h, in.data(), in.size(), out.data(), out.size()), 0);
    gnutls_cipher_deinit(h);
    return out;
}

// ----- registration

class CipherRegistration : public ::testing::TestWithParam<CipherCase> {};

TEST_P(CipherRegistration, IsSelectableByNameAndNidWithItsShape)
{
    const CipherCase& c = GetParam();
    const EVP_CIPHER* cipher = EVP_get_cipherbyname(c.name);
    ASSERT_NE(cipher, nullptr);
    EXPECT_EQ(EVP_get_cipherbynid(c.nid), cipher);
    // Registration must cover the object's long name too, and both names must lead to the same
    // cipher object.
    EXPECT_EQ(EVP_get_cipherbyname(OBJ_nid2ln(c.nid)), cipher);
    EXPECT_EQ(EVP_CIPHER_get_nid(cipher), c.nid);
    EXPECT_EQ(EVP_CIPHER_get_block_size(cipher), c.blockSize);
    EXPECT_EQ(EVP_CIPHER_get_key_length(cipher), 32);
    EXPECT_EQ(EVP_CIPHER_get_iv_length(cipher), c.ivLength);
    EXPECT_EQ(EVP_CIPHER_get_mode(cipher), c.mode);
    // The expected flags are built from the row: the mode, the bits common to the table,
    // no-padding for the modes that work bytewise, and the two extra flags of the OMAC ciphers.
    const unsigned long flags = static_cast<unsigned long>(c.mode) | kCommonFlags
        | (c.padding ? 0 : EVP_CIPH_NO_PADDING) | (c.omac ? kOmacFlags : 0);
    EXPECT_EQ(EVP_CIPHER_get_flags(cipher), flags);

    // This returns a functional reference, which has to be given back with ENGINE_finish or the
    // engine could not be shut down.
    ENGINE* chosen = ENGINE_get_cipher_engine(c.nid);
    EXPECT_EQ(chosen, vd_eng_get_engine());
    ENGINE_finish(chosen);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr), 1);
    // No engine is passed to the init, so finding the engine's own cipher object in the context
    // shows that the default table was consulted.
    EXPECT_EQ(EVP_CIPHER_CTX_get0_cipher(ctx.get()), ENGINE_get_cipher(vd_eng_get_engine(), c.nid));
    int prf = 0;
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_PBE_PRF_NID, 0, &prf), 1);
    EXPECT_EQ(prf, NID_id_tc26_hmac_gost_3411_2012_512);
}

INSTANTIATE_TEST_SUITE_P(All, CipherRegistration, ::testing::ValuesIn(kCiphers));

TEST(CipherRegistration, SelectorListsTheCiphersInTableOrder)
{
    ENGINE_CIPHERS_PTR selector = ENGINE_get_ciphers(vd_eng_get_engine());
    ASSERT_NE(selector, nullptr);
    const int* nids = nullptr;
    // With a null cipher pointer the selector is asked for its list and returns the number of
    // NIDs. With a cipher pointer, as below, it is asked for one NID and must refuse one that is
    // not its own.
    const int count = selector(vd_eng_get_engine(), nullptr, &nids, 0);
    std::vector<int> expected;
    for (const CipherCase& c : kCiphers)
        expected.push_back(c.nid);
    EXPECT_EQ(std::vector<int>(nids, nids + count), expected);
    const EVP_CIPHER* cipher = nullptr;
    EXPECT_EQ(selector(vd_eng_get_engine(), &cipher, nullptr, NID_aes_128_cbc), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
}

TEST(CipherRegistration, AliasesNameTheGost89Ciphers)
{
    // Each alias must lead to the cipher with the NID beside it. The names with a parameter set
    // show which S-boxes are meant: gost28147-paramset_a-cnt is 814 and gost28147-paramset_z-cnt
    // is 975.
    for (const auto& [alias, nid] : {std::pair{"gost28147-cfb", 813}, std::pair{"gost28147-paramset_z-cbc", 1009},
                                     std::pair{"gost28147-paramset_a-cnt", 814},
                                     std::pair{"gost28147-paramset_z-cnt", 975},
                                     std::pair{"gost28147-paramset_z-ecb", 1010}}) {
        const EVP_CIPHER* cipher = EVP_get_cipherbyname(alias);
        ASSERT_NE(cipher, nullptr) << alias;
        EXPECT_EQ(EVP_CIPHER_get_nid(cipher), nid) << alias;
    }
}

// ----- results

class PlainCiphers : public ::testing::TestWithParam<CipherCase> {};

TEST_P(PlainCiphers, AgreeWithThePrimitivesWholeInPiecesCopiedAndReused)
{
    const CipherCase& c = GetParam();
    // Past the key changes of CryptoPro meshing and of both ACPKM sections.
    const Bytes plain = bytesOf(4992, 2);
    const Bytes iv = ivFor(c);
    // The primitive takes the data in one piece and serves as the reference for each way of
    // feeding EVP below. 4992 bytes are 312 blocks of 16 or 624 of 8, so the block modes can
    // finish without padding.
    const Bytes expected = libraryCrypt(c, false, kKey, iv, plain);

    EXPECT_EQ(toHex(evpCrypt(c, true, kKey, iv, plain, {plain.size()})), toHex(expected));
    EXPECT_EQ(toHex(evpCrypt(c, false, kKey, iv, expected, chunksOf(expected.size(), {1, 15, 100, 333}))),
              toHex(plain));

    // Half in pieces, a copy, then both go on; the context is then used again.
    CipherCtx ctx = startCipher(cipherOf(c), true, kKey, iv);
    // 2000 is 125 blocks of 16 bytes or 250 of 8, so the block modes have put out the whole first
    // half when the copy is made.
    const size_t half = 2000;
    Bytes first(half + 64);
    int firstLength = 0, length = 0;
    size_t position = 0;
    for (size_t chunk : chunksOf(half, {3, 64, 17})) {
        ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), first.data() + firstLength, &length, plain.data() + position,
                                    static_cast<int>(chunk)),
                  1);
        // A block mode may write less than it was given, since the pieces of 3, 64 and 17 bytes do
        // not end on block boundaries; so the lengths are summed from EVP's answers.
        firstLength += length;
        position += chunk;
    }
    first.resize(static_cast<size_t>(firstLength));
    CipherCtx copy(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_CIPHER_CTX_copy(copy.get(), ctx.get()), 1) << drainErrors();
    const Bytes rest(plain.begin() + static_cast<long>(half), plain.end());
    // The original finishes before the copy goes on. If the two shared cipher state, the copy
    // would continue from the end of the data and its tail would be wrong.
    for (EVP_CIPHER_CTX* each : {ctx.get(), copy.get()}) {
        Bytes whole = first;
        const Bytes tail = runCipher(each, rest, chunksOf(rest.size(), {250, 7}));
        whole.insert(whole.end(), tail.begin(), tail.end());
        EXPECT_EQ(toHex(whole), toHex(expected));
    }
    // Giving the key again resets a finished context: chaining, counter and any changed section
    // key must all be back at the start for the output to match.
    ASSERT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, kKey.data(), iv.empty() ? nullptr : iv.data(), 1), 1);
    EXPECT_EQ(toHex(runCipher(ctx.get(), plain, {plain.size()})), toHex(expected));

    // In place, both ways.
    if (c.blockSize == 1 || !c.padding) {
        // These modes put out as many bytes as they take, so a single update covers the buffer and
        // no final call is needed. Input and output are the same memory, so a byte must be read
        // before it is overwritten.
        CipherCtx inPlace = startCipher(cipherOf(c), false, kKey, iv);
        Bytes buffer = expected;
        int written = 0;
        ASSERT_EQ(EVP_DecryptUpdate(inPlace.get(), buffer.data(), &written, buffer.data(),
                                    static_cast<int>(buffer.size())),
                  1);
        EXPECT_EQ(toHex(buffer), toHex(plain));
    }
}

INSTANTIATE_TEST_SUITE_P(All, PlainCiphers, ::testing::ValuesIn(plainCiphers()));

TEST(PlainCiphers, ANewIvWithoutTheKeyAfterDataIsRefused)
{
    const CipherCase& c = kCiphers[9]; // kuznyechik-ctr
    const Bytes iv = ivFor(c);
    CipherCtx ctx = startCipher(cipherOf(c), true, kKey, iv);
    const Bytes plain = bytesOf(32, 1);
    // The refusal below depends on this: the context has to have processed data first.
    runCipher(ctx.get(), plain, {plain.size()});
    const Bytes other = ivFor(c, 9);
    // The null key asks to keep the current one. After data the engine does not accept a new IV on
    // those terms and reports a wrong context.
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, other.data(), 1), 0);
    EXPECT_EQ(engineReason(), xteng::wrong_context);
    // With the key it starts again at the new IV.
    ASSERT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, kKey.data(), other.data(), 1), 1);
    EXPECT_EQ(toHex(runCipher(ctx.get(), plain, {plain.size()})), toHex(libraryCrypt(c, false, kKey, other, plain)));
}

TEST(PlainCiphers, GiveThePublishedExamplesOfGostR3413)
{
    for (const char* section : {"kuznyechik", "magma"}) {
        for (const gosttest::Vector& vector : gosttest::loadVectors("modes.txt", section)) {
            SCOPED_TRACE(vector.file + ":" + std::to_string(vector.line));
            const std::string mode = vector.text("mode");
            const EVP_CIPHER* cipher = EVP_get_cipherbyname((std::string(section) + "-" + mode).c_str());
            ASSERT_NE(cipher, nullptr);
            const Bytes plain = vector.bytes("plaintext");
            const Bytes published = vector.bytes("ciphertext");
            // The block size in bytes, used to compare only the first block in the modes that feed
            // back through a longer register.
            const size_t n = std::string(section) == "kuznyechik" ? 16 : 8;
            // The ciphers' register is one block: the examples with longer
            // registers agree on their first block.
            Bytes iv = vector.has("iv") ? vector.bytes("iv") : Bytes{};
            iv.resize(static_cast<size_t>(EVP_CIPHER_get_iv_length(cipher)));
            // ECB has no register, and the counter examples use an IV of the cipher's own length,
            // so these two are compared in full and decrypted again.
            const bool whole = mode == "ecb" || mode == "ctr";
            CipherCtx ctx = startCipher(cipher, true, vector.bytes("key"), iv);
            // Pieces of 5 and 11 bytes cut across both block sizes, so the buffering of partial
            // blocks is tested along with the published values.
            const Bytes out = runCipher(ctx.get(), plain, chunksOf(plain.size(), {5, 11}));
            if (whole) {
                EXPECT_EQ(toHex(out), toHex(published));
                CipherCtx back = startCipher(cipher, false, vector.bytes("key"), iv);
                EXPECT_EQ(toHex(runCipher(back.get(), published, {published.size()})), toHex(plain));
            } else {
                EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + static_cast<long>(n))),
                          toHex(Bytes(published.begin(), published.begin() + static_cast<long>(n))));
            }
        }
    }
}

TEST(PlainCiphers, Gost89EcbGivesThePublishedBlock)
{
    for (const gosttest::Vector& vector : gosttest::loadVectors("block_ciphers.txt", "gost89-z")) {
        // ECB has no IV, so the empty one passed here reaches EVP as a null pointer.
        CipherCtx ctx = startCipher(EVP_get_cipherbynid(NID_gost89_ecb), true, vector.bytes("key"), {});
        EXPECT_EQ(toHex(runCipher(ctx.get(), vector.bytes("plaintext"), {8})), toHex(vector.bytes("ciphertext")));
    }
}

struct GnutlsCase {
    // An index into kCiphers, so it follows any change of that table's order.
    int cipherIndex;
    gnutls_cipher_algorithm_t algorithm;
};

void PrintTo(const GnutlsCase& c, std::ostream* os)
{
    *os << kCiphers[c.cipherIndex].name;
}

class CiphersAgainstGnutls : public ::testing::TestWithParam<GnutlsCase> {};

TEST_P(CiphersAgainstGnutls, GiveGnutlsBytes)
{
    const CipherCase& c = kCiphers[GetParam().cipherIndex];
    // 9000 bytes cross Kuznyechik's 4096-byte section end twice and Magma's 1024-byte one eight
    // times, so the key changes are compared with those of an independent library and not just the
    // first section.
    const Bytes plain = bytesOf(9000, 4);
    const Bytes iv = ivFor(c, 3);
    EXPECT_EQ(toHex(evpCrypt(c, true, kKey, iv, plain, chunksOf(plain.size(), {999, 1}))),
              toHex(gnutlsEncrypt(GetParam().algorithm, kKey, iv, plain)));
}

INSTANTIATE_TEST_SUITE_P(All, CiphersAgainstGnutls,
                         ::testing::Values(GnutlsCase{0, GNUTLS_CIPHER_GOST28147_TC26Z_CFB},
                                           GnutlsCase{2, GNUTLS_CIPHER_GOST28147_TC26Z_CNT},
                                           GnutlsCase{10, GNUTLS_CIPHER_KUZNYECHIK_CTR_ACPKM},
                                           GnutlsCase{17, GNUTLS_CIPHER_MAGMA_CTR_ACPKM}));

TEST(PlainCiphers, PaddingOfTheBlockModes)
{
    const CipherCase& c = kCiphers[6]; // kuznyechik-cbc
    const Bytes plain = bytesOf(33, 8);
    const Bytes iv = ivFor(c);
    CipherCtx ctx = startCipher(cipherOf(c), true, kKey, iv, true);
    const Bytes sealed = runCipher(ctx.get(), plain, {plain.size()});
    // 33 bytes are two full blocks and one byte more. Padding adds 15 bytes to complete the third
    // block, which gives 48.
    EXPECT_EQ(sealed.size(), 48u);
    CipherCtx back = startCipher(cipherOf(c), false, kKey, iv, true);
    EXPECT_EQ(toHex(runCipher(back.get(), sealed, chunksOf(sealed.size(), {5}))), toHex(plain));

    // ECB decryption of data that is no whole number of blocks fails.
    for (bool padding : {false, true}) {
        // 20 bytes are two blocks of 8 and 4 bytes left over. The update calls succeed, and it is
        // the final call that has to fail, with padding on or off.
        CipherCtx ecb = startCipher(EVP_get_cipherbynid(NID_magma_ecb), false, kKey, {}, padding);
        runCipher(ecb.get(), bytesOf(20, 1), {20}, false);
        ERR_clear_error();
    }
}

// ----- controls

Bytes sequenceBytes(uint64_t sequence)
{
    // Writes the number as 8 bytes, most significant first, filling from the end: 5 becomes seven
    // zero bytes and then 05.
    Bytes bytes(8);
    for (int i = 7; i >= 0; --i, sequence >>= 8)
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(sequence);
    return bytes;
}

TEST(CipherControls, KeyMeshingOfGost89SwitchesOff)
{
    const CipherCase& c = kCiphers[0]; // gost89
    const Bytes plain = bytesOf(3000, 5);
    const Bytes iv = ivFor(c);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // Only the cipher is set at first. The meshing control needs a context that has one, and it is
    // given before the key and IV start the encryption.
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), cipherOf(c), nullptr, nullptr, nullptr), 1);
    // For this cipher, argument 0 with a null pointer turns the key meshing off. The ACPKM ciphers
    // use the same control to read or set their section size.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_KEY_MESH, 0, nullptr), 1);
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, kKey.data(), iv.data()), 1);
    const Bytes out = runCipher(ctx.get(), plain, {plain.size()});
    EXPECT_EQ(toHex(out), toHex(libraryCrypt(kZ, VD_CRYPT_MODE_CFB, VD_CRYPT_MESH_NONE, 0, false, kKey, iv, plain)));
    // 3000 bytes are long enough for the key to change when meshing is on. If the two outputs were
    // equal, the control would have had no effect and the comparison above would prove nothing.
    EXPECT_NE(toHex(out), toHex(libraryCrypt(c, false, kKey, iv, plain)));
    // Any other control of these ciphers is unknown.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_TLSTREE, 0, nullptr), 0);
    ERR_clear_error();
}

TEST(CipherControls, SectionSizeOfCtrAcpkm)
{
    const CipherCase& c = kCiphers[10]; // kuznyechik-ctr-acpkm
    const Bytes plain = bytesOf(1000, 6);
    const Bytes iv = ivFor(c);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), cipherOf(c), nullptr, nullptr, nullptr), 1);
    uint64_t section = 0;
    // One control serves two purposes: size 0 with a pointer reads the section size, and a size
    // with a null pointer sets it. Giving both at once is refused.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_KEY_MESH, 0, &section), 1);
    EXPECT_EQ(section, 4096u);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_KEY_MESH, 256, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_KEY_MESH, 256, &section), 0);
    ERR_clear_error();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, kKey.data(), iv.data()), 1);
    // With sections of 256 bytes the key changes after 256, 512 and 768 bytes. With the default of
    // 4096 these 1000 bytes would see no change, so a setting that was ignored would show.
    EXPECT_EQ(toHex(runCipher(ctx.get(), plain, {plain.size()})),
              toHex(libraryCrypt(kK, VD_CRYPT_MODE_CTR, kAcpkm, 256, false, kKey, iv, plain)));

    // The plain CTR cipher has no sections.
    CipherCtx ctr(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctr.get(), EVP_get_cipherbynid(NID_kuznyechik_ctr), nullptr, nullptr, nullptr), 1);
    // A cipher without sections refuses the control even for reading, and with a reason of its
    // own, different from that of an unknown control.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctr.get(), EVP_CTRL_KEY_MESH, 0, &section), 0);
    EXPECT_EQ(engineReason(), xteng::function_not_permitted);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctr.get(), 0x77, 0, nullptr), 0);
    EXPECT_EQ(engineReason(), 133);
}

struct TreeCase {
    int cipherIndex;
    vd_crypt_keytree_masks masks;
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << kCiphers[c.cipherIndex].name;
}

class CipherTlsTree : public ::testing::TestWithParam<TreeCase> {};

// The IV read as a big-endian number plus n.
Bytes ivPlus(Bytes iv, uint64_t n)
{
    // Adds n byte by byte from the end. A carry is put into n above its low byte, so the shift by
    // 8 brings it down to the next byte. For 12 FF FF FF plus 5 the last byte becomes 04 with
    // carry 1, the next two become 00, and the first becomes 13. A carry out of the first byte is
    // dropped.
    for (size_t i = iv.size(); i-- > 0 && n != 0; n >>= 8) {
        const unsigned sum = iv[i] + static_cast<unsigned>(n & 0xFF);
        iv[i] = static_cast<unsigned char>(sum);
        n += sum >> 8 << 8;
    }
    return iv;
}

TEST_P(CipherTlsTree, RekeysAndMovesTheIvByTheRecordNumber)
{
    const CipherCase& c = kCiphers[GetParam().cipherIndex];
    const Bytes plain = bytesOf(100, 7);
    // The run of FF bytes makes a small record number carry through the entire IV into its first
    // byte, and 0x12 there leaves room so that the sum does not wrap.
    Bytes iv(static_cast<size_t>(c.ivLength), 0xFF);
    iv[0] = 0x12;
    gosttest::HandlePtr handle(gosttest::newHandle());
    vd_crypt_keytree_ctx* tree = nullptr;
    // The key tree computes the expected record keys separately from the engine, from the same
    // root key and the masks of the test case.
    ASSERT_EQ(vd_crypt_keytree_new(handle.get(), &tree), VD_CRYPT_OK);
    ASSERT_EQ(vd_crypt_keytree_set_key(tree, kKey.data(), kKey.size(), &GetParam().masks), VD_CRYPT_OK);

    CipherCtx ctx = startCipher(cipherOf(c), true, kKey, iv);
    // Sequence number 5 with p1 = 1 is record 4; with p1 = 0 record 5.
    for (int p1 : {1, 0}) {
        const uint64_t record = 5 - static_cast<uint64_t>(p1);
        Bytes number = sequenceBytes(5);
        // This one call replaces the key and moves the IV, so the context is used for the next
        // record without another init. The IV is counted from the original one each time: the
        // expected value is iv plus the record, not the previous IV plus one.
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_TLSTREE, p1, number.data()), 1) << drainErrors();
        Bytes recordKey(32);
        ASSERT_EQ(vd_crypt_keytree_derive(tree, record, recordKey.data(), recordKey.size()), VD_CRYPT_OK);
        EXPECT_EQ(toHex(runCipher(ctx.get(), plain, {plain.size()})),
                  toHex(libraryCrypt(c, false, recordKey, ivPlus(iv, record), plain)));
    }
    Bytes number = sequenceBytes(5);
    // Only 0 and 1 are accepted as the argument.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_TLSTREE, 2, number.data()), 0);
    ERR_clear_error();
    vd_crypt_keytree_clear(tree);
    vd_crypt_keytree_free(tree);
}

// Each mask selects the bits of the record number that count at one level of the tree. Records 4
// and 5 lie below the lowest bit of the last mask, 64 for Kuznyechik and 4096 for Magma, so both
// rounds use the same record key and differ in their IV.
INSTANTIATE_TEST_SUITE_P(
    All, CipherTlsTree,
    ::testing::Values(TreeCase{9, {0xFFFFFFFF00000000ULL, 0xFFFFFFFFFFF80000ULL, 0xFFFFFFFFFFFFFFC0ULL}},
                      TreeCase{16, {0xFFFFFFC000000000ULL, 0xFFFFFFFFFE000000ULL, 0xFFFFFFFFFFFFF000ULL}}));

// ----- the OMAC ciphers

class OmacCiphers : public ::testing::TestWithParam<CipherCase> {};

// The tag is as long as the cipher's block: 8 bytes for Magma and 16 for Kuznyechik.
size_t tagLength(const CipherCase& c)
{
    return c.libraryType == kM ? 8 : 16;
}

// Ciphertext and tag from the primitives: two keys by KDF_TREE from the key
// and the IV's last 8 bytes, then CTR-ACPKM over the data and its OMAC.
Bytes libraryOmacCrypt(const CipherCase& c, const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    gosttest::HandlePtr handle(gosttest::newHandle());
    // The derivation input is the label "kdf tree", a zero byte and then the last 8 bytes of the
    // IV as the seed.
    Bytes data{'k', 'd', 'f', ' ', 't', 'r', 'e', 'e', 0};
    data.insert(data.end(), iv.end() - 8, iv.end());
    Bytes keys(64);
    EXPECT_EQ(vd_crypt_kdf_tree(handle.get(), key.data(), key.size(), data.data(), data.size(), 1, 64, 0, 64,
                                keys.data()),
              VD_CRYPT_OK);
    // The 64 derived bytes are split in order: the first 32 encrypt and the last 32 key the MAC.
    // Swapping them would change both text and tag.
    const Bytes encryptionKey(keys.begin(), keys.begin() + 32);
    const Bytes macKey(keys.begin() + 32, keys.end());
    gosttest::CipherPtr mac = gosttest::newCipher(handle.get(), c.libraryType);
    Bytes sealed = plain;
    // The tag is computed over the plaintext, then appended and encrypted with it, so it takes the
    // key stream that follows the last byte of text.
    const Bytes tag = gosttest::mac(mac.get(), macKey, gosttest::macParams(), plain, {plain.size()}, tagLength(c));
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    // Only the part of the IV before the seed starts the counter: 8 of 16 bytes for Kuznyechik and
    // 4 of 12 for Magma, the same lengths the plain CTR ciphers take.
    return libraryCrypt(c.libraryType, VD_CRYPT_MODE_CTR, kAcpkm, c.section, false, encryptionKey,
                        Bytes(iv.begin(), iv.end() - 8), sealed);
}

Bytes tagOf(EVP_CIPHER_CTX* ctx, size_t length)
{
    Bytes tag(length);
    // To be called once the context has finished, since the tag covers the whole text. The length
    // must be the full tag length; a shorter one is refused.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(length), tag.data()), 1);
    return tag;
}

TEST_P(OmacCiphers, SealAndOpenWithTheTag)
{
    const CipherCase& c = GetParam();
    const Bytes plain = bytesOf(1500, 3);
    const Bytes iv = ivFor(c, 5);
    const Bytes expected = libraryOmacCrypt(c, kKey, iv, plain);
    const size_t n = tagLength(c);
    const Bytes expectedText(expected.begin(), expected.end() - static_cast<long>(n));
    const Bytes expectedTag(expected.end() - static_cast<long>(n), expected.end());

    CipherCtx ctx = startCipher(cipherOf(c), true, kKey, iv);
    int length = 0;
    // Here the control is used only to learn the tag length, which it writes through the pointer.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_TLS1_AAD, 0, &length), 1);
    EXPECT_EQ(static_cast<size_t>(length), n);
    uint64_t section = 0;
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_KEY_MESH, 0, &section), 1);
    EXPECT_EQ(section, c.section);

    // Half, a copy, then both go on to the same text and tag.
    Bytes first(750);
    // 750 is no multiple of 8 or 16, so the context is copied in the middle of a block, and both
    // the key stream position and the partial MAC block have to be carried over.
    ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), first.data(), &length, plain.data(), 750), 1);
    CipherCtx copy(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_CIPHER_CTX_copy(copy.get(), ctx.get()), 1) << drainErrors();
    const Bytes rest(plain.begin() + 750, plain.end());
    for (EVP_CIPHER_CTX* each : {ctx.get(), copy.get()}) {
        Bytes text = first;
        const Bytes tail = runCipher(each, rest, chunksOf(rest.size(), {1, 100}));
        text.insert(text.end(), tail.begin(), tail.end());
        EXPECT_EQ(toHex(text), toHex(expectedText));
        EXPECT_EQ(toHex(tagOf(each, n)), toHex(expectedTag));
    }
    Bytes tooShort(n - 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(n - 1), tooShort.data()), 0);

    // Opening with the tag, in place; a tag with one bit changed is refused.
    for (bool tamper : {false, true}) {
        Bytes tag = expectedTag;
        // Flips a single bit in the middle of the tag in the tampered round and changes nothing in
        // the other.
        tag[n / 2] ^= tamper ? 0x04 : 0;
        CipherCtx open = startCipher(cipherOf(c), false, kKey, iv);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(open.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(n), tag.data()), 1);
        Bytes buffer = expectedText;
        ASSERT_EQ(EVP_DecryptUpdate(open.get(), buffer.data(), &length, buffer.data(), static_cast<int>(buffer.size())),
                  1);
        EXPECT_EQ(toHex(buffer), toHex(plain));
        // The text has already been decrypted correctly in both rounds; only the final call tells
        // whether the tag matched. A user must therefore not act on the text before this call has
        // returned 1.
        EXPECT_EQ(EVP_DecryptFinal_ex(open.get(), buffer.data(), &length), tamper ? 0 : 1);
        EXPECT_EQ(engineReason(), tamper ? xteng::crypt_invalid_signature : 0);
    }
}

TEST_P(OmacCiphers, CarryTheTagInCmsUnprotectedAttributes)
{
    const CipherCase& c = GetParam();
    const Bytes plain = bytesOf(64, 4);
    const Bytes iv = ivFor(c, 6);
    CipherCtx seal = startCipher(cipherOf(c), true, kKey, iv);
    const Bytes text = runCipher(seal.get(), plain, {plain.size()});
    STACK_OF(X509_ATTRIBUTE)* attributes = sk_X509_ATTRIBUTE_new_null();
    // Argument 1 writes the tag into the set as one attribute. It comes after runCipher has
    // finished the context, as the tag does not exist earlier.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(seal.get(), EVP_CTRL_PROCESS_UNPROTECTED, 1, attributes), 1);
    EXPECT_EQ(sk_X509_ATTRIBUTE_num(attributes), 1);

    CipherCtx open = startCipher(cipherOf(c), false, kKey, iv);
    // Argument 0 takes the expected tag out of the attributes. It is given before decryption, and
    // the final call inside runCipher then succeeds only if the tag matches.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(open.get(), EVP_CTRL_PROCESS_UNPROTECTED, 0, attributes), 1);
    EXPECT_EQ(toHex(runCipher(open.get(), text, {text.size()})), toHex(plain));
    sk_X509_ATTRIBUTE_pop_free(attributes, X509_ATTRIBUTE_free);

    STACK_OF(X509_ATTRIBUTE)* empty = sk_X509_ATTRIBUTE_new_null();
    // Without the attribute there is no tag to check against, so the control fails and does not
    // let the text pass unverified.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(open.get(), EVP_CTRL_PROCESS_UNPROTECTED, 0, empty), 0);
    sk_X509_ATTRIBUTE_free(empty);
    ERR_clear_error();
}

// Rows 11 and 18 are the Kuznyechik and the Magma OMAC cipher, the two in the table with the omac
// mark.
INSTANTIATE_TEST_SUITE_P(All, OmacCiphers, ::testing::Values(kCiphers[11], kCiphers[18]));

// ----- ASN.1 parameters

class CipherParameters : public ::testing::TestWithParam<CipherCase> {};

// Opens what a context sealed, taking the IV from the sealer's parameters.
TEST_P(CipherParameters, RoundTripThroughAsn1)
{
    // The IV reaches the opening context only through the encoded parameters; the key is passed
    // directly. 48 bytes are whole blocks for both block sizes, as padding is off on both sides.
    const CipherCase& c = GetParam();
    const Bytes plain = bytesOf(48, 2);
    const Bytes iv = ivFor(c, 7);
    CipherCtx seal = startCipher(cipherOf(c), true, kKey, iv);
    Asn1Type params(ASN1_TYPE_new());
    ASSERT_EQ(EVP_CIPHER_param_to_asn1(seal.get(), params.get()), 1) << drainErrors();
    ASSERT_EQ(ASN1_TYPE_get(params.get()), V_ASN1_SEQUENCE);
    const Bytes text = runCipher(seal.get(), plain, {plain.size()});

    CipherCtx open(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_DecryptInit_ex(open.get(), cipherOf(c), nullptr, nullptr, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(open.get(), 0);
    ASSERT_EQ(EVP_CIPHER_asn1_to_param(open.get(), params.get()), 1) << drainErrors();
    // The null IV keeps the one taken from the parameters. These must be read before this call,
    // while the context has a cipher but no data.
    ASSERT_EQ(EVP_DecryptInit_ex(open.get(), nullptr, nullptr, kKey.data(), nullptr), 1);
    if (c.omac) {
        // The sealing context has finished by now, so its tag can be read. The opening one needs
        // it before its final call.
        Bytes tag = tagOf(seal.get(), tagLength(c));
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(open.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), tag.data()), 1);
    }
    EXPECT_EQ(toHex(runCipher(open.get(), text, chunksOf(text.size(), {8}))), toHex(plain));

    // Not once the data has begun.
    EXPECT_LE(EVP_CIPHER_asn1_to_param(open.get(), params.get()), 0);
    EXPECT_EQ(engineReason(), xteng::wrong_context);
}

INSTANTIATE_TEST_SUITE_P(All, CipherParameters, ::testing::ValuesIn(kCiphers));

Bytes derOf(const ASN1_TYPE* params)
{
    // For a SEQUENCE the value holds the complete encoding with its tag and length bytes, which is
    // why the expected strings below start with 30.
    const ASN1_STRING* sequence = params->value.sequence;
    return Bytes(ASN1_STRING_get0_data(sequence), ASN1_STRING_get0_data(sequence) + ASN1_STRING_length(sequence));
}

Asn1Type sequenceOf(const Bytes& der)
{
    Asn1Type params(ASN1_TYPE_new());
    ASN1_STRING* sequence = ASN1_STRING_new();
    ASN1_STRING_set(sequence, der.data(), static_cast<int>(der.size()));
    // ASN1_TYPE_set takes over the string, so it is freed with params and not here.
    ASN1_TYPE_set(params.get(), V_ASN1_SEQUENCE, sequence);
    return params;
}

TEST(CipherParameters, EncodingsOfTheFamilies)
{
    const std::string iv8 = "0102030405060708";
    struct Expected {
        int nid;
        std::string iv;
        std::string der;
    };
    // The second byte of each encoding is the length of what follows. For gost89 that is 2 + 8 for
    // the IV and 2 + 9 for the object identifier, 21 or 0x15. For kuznyechik-ctr-acpkm it is 2 +
    // 16, or 0x12, and for both Magma rows 2 + 12, or 0x0e.
    const Expected cases[] = {
        // GOST_CIPHER_PARAMS: iv, then id-tc26-gost-28147-param-Z.
        {NID_id_Gost28147_89, iv8, "3015" "0408" + iv8 + "0609" "2a8503070102050101"},
        // GOST2015_CIPHER_PARAMS: the IV and 8 zero bytes.
        {NID_kuznyechik_ctr_acpkm, iv8, "3012" "0410" + iv8 + "0000000000000000"},
        {NID_magma_ctr_acpkm, "01020304", "300e" "040c" "01020304" "0000000000000000"},
        // The OMAC ciphers: the IV as it is.
        {NID_magma_ctr_acpkm_omac, "0102030405060708090a0b0c", "300e" "040c" "0102030405060708090a0b0c"},
    };
    for (const Expected& e : cases) {
        CipherCtx ctx = startCipher(EVP_get_cipherbynid(e.nid), true, kKey, fromHex(e.iv));
        Asn1Type params(ASN1_TYPE_new());
        ASSERT_EQ(EVP_CIPHER_param_to_asn1(ctx.get(), params.get()), 1);
        EXPECT_EQ(toHex(derOf(params.get())), e.der) << OBJ_nid2sn(e.nid);
    }
}

TEST(CipherParameters, Gost89ParamsetChoosesTheSboxes)
{
    const Bytes iv = fromHex("0102030405060708");
    const Bytes plain = bytesOf(2000, 1);
    // id-Gost28147-89-CryptoPro-B-ParamSet
    Asn1Type params = sequenceOf(fromHex("3013" "0408" "0102030405060708" "0607" "2a85030202" "1f02"));
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_get_cipherbynid(NID_id_Gost28147_89), nullptr, nullptr, nullptr), 1);
    // The parameters come before the key and supply both the S-boxes and the IV, so the next init
    // passes a null IV.
    ASSERT_EQ(EVP_CIPHER_asn1_to_param(ctx.get(), params.get()), 1) << drainErrors();
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, kKey.data(), nullptr), 1);
    // The table's gost89 row uses the Z parameter set, so agreement with the CryptoPro-B result
    // shows that the identifier in the parameters replaced the default.
    EXPECT_EQ(toHex(runCipher(ctx.get(), plain, {plain.size()})),
              toHex(gnutlsEncrypt(GNUTLS_CIPHER_GOST28147_CPB_CFB, kKey, iv, plain)));

    // A 7-byte IV, an unknown parameter set and no SEQUENCE are refused.
    CipherCtx other(EVP_CIPHER_CTX_new());
    ASSERT_EQ(EVP_EncryptInit_ex(other.get(), EVP_get_cipherbynid(NID_id_Gost28147_89), nullptr, nullptr, nullptr),
              1);
    // The encoding itself is well formed, 2 + 7 and 2 + 7 making 0x12, so the length of the IV is
    // the only reason to refuse it.
    Asn1Type shortIv = sequenceOf(fromHex("3012" "0407" "01020304050607" "0607" "2a85030202" "1f02"));
    EXPECT_LE(EVP_CIPHER_asn1_to_param(other.get(), shortIv.get()), 0);
    EXPECT_EQ(engineReason(), xteng::invalid_iv_length);
    // Again the lengths are right, 2 + 8 and 2 + 6, and only the object identifier is not known.
    // The same context is used for each refusal, as none of them starts the cipher.
    Asn1Type unknown = sequenceOf(fromHex("3012" "0408" "0102030405060708" "0606" "2a0304050607"));
    EXPECT_LE(EVP_CIPHER_asn1_to_param(other.get(), unknown.get()), 0);
    EXPECT_EQ(engineReason(), xteng::invalid_cipher_param_oid);
    Asn1Type integer(ASN1_TYPE_new());
    // Despite the variable's name the value is an ASN.1 NULL, chosen as something other than a
    // SEQUENCE.
    ASN1_TYPE_set(integer.get(), V_ASN1_NULL, nullptr);
    EXPECT_LE(EVP_CIPHER_asn1_to_param(other.get(), integer.get()), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    ERR_clear_error();
}

TEST(CipherParameters, UkmOfTheWrongLengthIsRefused)
{
    for (int nid : {NID_kuznyechik_ctr_acpkm, NID_magma_ctr_acpkm_omac}) {
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        ASSERT_EQ(EVP_DecryptInit_ex(ctx.get(), EVP_get_cipherbynid(nid), nullptr, nullptr, nullptr), 1);
        // Eight bytes are too few for either cipher's parameters. kuznyechik-ctr-acpkm wants 16,
        // its 8-byte IV and 8 bytes more, so a value as long as its IV alone is refused;
        // magma-ctr-acpkm-omac wants 12.
        Asn1Type params = sequenceOf(fromHex("300a" "0408" "0102030405060708"));
        EXPECT_LE(EVP_CIPHER_asn1_to_param(ctx.get(), params.get()), 0);
        EXPECT_EQ(engineReason(), xteng::invalid_iv_length) << OBJ_nid2sn(nid);
    }
}

} // namespace
} // namespace enginetest
