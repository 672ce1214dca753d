// The engine's digests and MACs through EVP with the engine as the default:
// registration, the published examples and the primitives' own results,
// streaming, copies and reuse, and the controls.
#include "CipherTestSupport.h"
#include "EvpTestSupport.h"

#include "vd_crypt_digest.h"
#include "vd_crypt_keytree.h"

#include <openssl/obj_mac.h>

#include <gnutls/crypto.h>

#include <cstring>

namespace enginetest {
namespace {

// Registration has to happen before the test runner starts, and initialising this namespace-scope
// constant does that. GoogleTest takes ownership of the environment object, so nothing here
// deletes it, and the pointer itself is not read again.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// One row of expected values for a registered digest. The name must resolve through
// EVP_get_digestbyname, and the long name OpenSSL holds for the nid must lead to the same method.
struct DigestShape {
    int nid;
    const char* name;
    int size;
    int blockSize;
    // Compared for equality, not as a mask, so an extra flag on the method fails the test as much
    // as a missing one.
    unsigned long flags;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would show the raw bytes of the struct.
void PrintTo(const DigestShape& shape, std::ostream* os)
{
    *os << shape.name;
}

// The two rows with EVP_MD_FLAG_XOF are the MACs whose output length can be changed;
// EVP_DigestFinalXOF, used in the OMAC test, asks for that flag. The two 4-byte MACs have a fixed
// length and refuse the length control.
const DigestShape kDigests[] = {
    {NID_id_GostR3411_94, "md_gost94", 32, 32, 0},
    {NID_id_GostR3411_2012_256, "md_gost12_256", 32, 64, EVP_MD_FLAG_DIGALGID_ABSENT},
    {NID_id_GostR3411_2012_512, "md_gost12_512", 64, 64, EVP_MD_FLAG_DIGALGID_ABSENT},
    {NID_id_Gost28147_89_MAC, "gost-mac", 4, 8, 0},
    {NID_gost_mac_12, "gost-mac-12", 4, 8, 0},
    {NID_kuznyechik_mac, "kuznyechik-mac", 16, 16, EVP_MD_FLAG_XOF},
    {NID_magma_mac, "magma-mac", 8, 8, EVP_MD_FLAG_XOF},
};

class DigestRegistration : public ::testing::TestWithParam<DigestShape> {};

TEST_P(DigestRegistration, IsSelectableByNameAndNidWithItsShape)
{
    const DigestShape& shape = GetParam();
    const EVP_MD* md = EVP_get_digestbyname(shape.name);
    ASSERT_NE(md, nullptr);
    // These are pointer comparisons: both names and the NID must lead to one and the same method
    // object, not merely to equal ones.
    EXPECT_EQ(EVP_get_digestbyname(OBJ_nid2ln(shape.nid)), md);
    EXPECT_EQ(EVP_get_digestbynid(shape.nid), md);
    EXPECT_EQ(EVP_MD_get_type(md), shape.nid);
    EXPECT_EQ(EVP_MD_get_pkey_type(md), NID_undef);
    EXPECT_EQ(EVP_MD_get_size(md), shape.size);
    EXPECT_EQ(EVP_MD_get_block_size(md), shape.blockSize);
    EXPECT_EQ(EVP_MD_get_flags(md), shape.flags);

    // ENGINE_get_digest_engine hands back a functional reference, which ENGINE_finish gives up
    // again. Without that call each case would leave one reference behind.
    ENGINE* chosen = ENGINE_get_digest_engine(shape.nid);
    EXPECT_EQ(chosen, vd_eng_get_engine());
    ENGINE_finish(chosen);
    MdCtx ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), md, nullptr), 1);
    // Init was given no engine, so it looks up the default one for the NID and uses that engine's
    // method. The context is therefore compared with what the engine supplies, which shows that
    // the default was really taken.
    EXPECT_EQ(EVP_MD_CTX_get0_md(ctx.get()), ENGINE_get_digest(vd_eng_get_engine(), shape.nid));
}

INSTANTIATE_TEST_SUITE_P(All, DigestRegistration, ::testing::ValuesIn(kDigests));

// Sharing a name with the parameterised suite is fine: its instances run as
// All/DigestRegistration, so the two are separate suites to GoogleTest.
TEST(DigestRegistration, SelectorListsTheDigestsInTableOrder)
{
    const int* nids = nullptr;
    ENGINE_DIGESTS_PTR selector = ENGINE_get_digests(vd_eng_get_engine());
    ASSERT_NE(selector, nullptr);
    // The selector has two modes. A null method pointer asks for the list of NIDs and returns
    // their count; a non-null one asks for the method of the NID in the last argument.
    const int count = selector(vd_eng_get_engine(), nullptr, &nids, 0);
    // Vector equality checks values, count and order together, so adding or moving a digest in the
    // engine means changing this list as well.
    EXPECT_EQ(std::vector<int>(nids, nids + count), (std::vector<int>{809, 982, 983, 815, 976, 1017, 1192}));
    const EVP_MD* md = nullptr;
    EXPECT_EQ(selector(vd_eng_get_engine(), &md, nullptr, NID_sha256), 0);
    EXPECT_EQ(md, nullptr);
    // ERR_get_error takes the oldest entry off the queue, so an error left behind by an earlier
    // step would be read here in place of the selector's. Both sides go through ERR_GET_REASON so
    // that just the reason parts are compared.
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
}

struct HashVectors {
    const char* file;
    const char* section;
    int nid;
};

void PrintTo(const HashVectors& v, std::ostream* os)
{
    *os << v.section;
}

class HashDigests : public ::testing::TestWithParam<HashVectors> {};

// Each message is hashed in one call first, then through a single context that is used again for
// each chunk pattern. Halfway through a pattern the context is copied, and original and copy must
// both reach the published digest.
TEST_P(HashDigests, GiveThePublishedDigestsWholeInPiecesCopiedAndReused)
{
    const HashVectors& param = GetParam();
    const EVP_MD* md = EVP_get_digestbynid(param.nid);
    ASSERT_NE(md, nullptr);
    const auto size = static_cast<size_t>(EVP_MD_get_size(md));
    for (const gosttest::Vector& vector : gosttest::loadVectors(param.file, param.section)) {
        SCOPED_TRACE(vector.file + ":" + std::to_string(vector.line));
        const Bytes message = vector.message();
        const Bytes expected = vector.bytes("digest");

        Bytes out(size);
        unsigned int length = 0;
        ASSERT_EQ(EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr), 1);
        EXPECT_EQ(toHex(out), toHex(expected));
        EXPECT_EQ(length, size);
        // The first pattern below makes one update call per byte, so messages over 4096 bytes get
        // just the one-call check.
        if (message.size() > 4096)
            continue;

        MdCtx ctx(EVP_MD_CTX_new());
        // The patterns put the update boundaries at different places within a block: single bytes,
        // a mix around 64, and 65, which is one more than the 64-byte block of the 2012 digests.
        // The first element spells out its type because the braced ones after it cannot be deduced
        // alone.
        for (const std::vector<size_t>& pattern : {std::vector<size_t>{1}, {7, 64, 13}, {65}}) {
            // Init on a used context starts again.
            ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), md, nullptr), 1);
            // These five bytes must leave no trace. If the following init kept any buffered data
            // or length, both digests at the end would be wrong.
            EXPECT_EQ(EVP_DigestUpdate(ctx.get(), "noise", 5), 1);
            // A null type keeps the digest already set in the context and just restarts it.
            ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), nullptr, nullptr), 1);

            // The first half in pieces, then a copy; both go on with the rest.
            const size_t half = message.size() / 2;
            // Runs on through both loops, so it equals half when the first one ends. For a 63-byte
            // message half is 31 and 32 bytes remain; for an empty message half is 0 and the copy
            // is taken before any data.
            size_t position = 0;
            for (size_t chunk : chunksOf(half, pattern)) {
                ASSERT_EQ(EVP_DigestUpdate(ctx.get(), message.data() + position, chunk), 1);
                position += chunk;
            }
            MdCtx copy(EVP_MD_CTX_new());
            ASSERT_EQ(EVP_MD_CTX_copy_ex(copy.get(), ctx.get()), 1);
            for (size_t chunk : chunksOf(message.size() - half, pattern)) {
                ASSERT_EQ(EVP_DigestUpdate(ctx.get(), message.data() + position, chunk), 1);
                position += chunk;
            }
            // The copy is fed after the original has already moved on, and in one piece. If the
            // two shared any state, the original's updates would show up in this digest.
            ASSERT_EQ(EVP_DigestUpdate(copy.get(), message.data() + half, message.size() - half), 1);
            Bytes whole(size), fromCopy(size);
            ASSERT_EQ(EVP_DigestFinal_ex(ctx.get(), whole.data(), nullptr), 1);
            ASSERT_EQ(EVP_DigestFinal_ex(copy.get(), fromCopy.data(), nullptr), 1);
            EXPECT_EQ(toHex(whole), toHex(expected));
            EXPECT_EQ(toHex(fromCopy), toHex(expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, HashDigests,
                         ::testing::Values(HashVectors{"streebog.txt", "streebog-256", NID_id_GostR3411_2012_256},
                                           HashVectors{"streebog.txt", "streebog-512", NID_id_GostR3411_2012_512},
                                           HashVectors{"gostr3411_94.txt", "gostr3411-94-cryptopro",
                                                       NID_id_GostR3411_94}));

// A 1000-byte message is hashed through EVP and directly by the library. The expected length also
// comes from the library, so the output buffer does not depend on the size the engine reports.
TEST(HashDigests, AgreeWithThePrimitives)
{
    const Bytes message = bytesOf(1000, 3);
    for (const auto& [nid, type] : {std::pair{NID_id_GostR3411_94, VD_CRYPT_GOSTR3411_94_CRYPTOPRO},
                                    std::pair{NID_id_GostR3411_2012_256, VD_CRYPT_STREEBOG_256},
                                    std::pair{NID_id_GostR3411_2012_512, VD_CRYPT_STREEBOG_512}}) {
        Bytes expected(vd_crypt_digest_size(type));
        vd_crypt_digest(type, message.data(), message.size(), expected.data());
        Bytes out(expected.size());
        ASSERT_EQ(EVP_Digest(message.data(), message.size(), out.data(), nullptr, EVP_get_digestbynid(nid), nullptr),
                  1);
        EXPECT_EQ(toHex(out), toHex(expected)) << OBJ_nid2sn(nid);
    }
}

TEST(HashDigests, MicalgControlNamesTheStreebogDigestsOnly)
{
    for (const auto& [nid, name] : {std::pair{NID_id_GostR3411_2012_256, "gostr3411-2012-256"},
                                    std::pair{NID_id_GostR3411_2012_512, "gostr3411-2012-512"}}) {
        MdCtx ctx(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_get_digestbynid(nid), nullptr), 1);
        // The control allocates the string and passes it to the caller, who must release it with
        // OPENSSL_free.
        char* micalg = nullptr;
        ASSERT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_MICALG, 0, &micalg), 1);
        EXPECT_STREQ(micalg, name);
        OPENSSL_free(micalg);
    }
    MdCtx ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_get_digestbynid(NID_id_GostR3411_94), nullptr), 1);
    char* micalg = nullptr;
    // The 1994 digest refuses the control and must leave the caller's pointer alone, so there is
    // nothing to free here.
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_MICALG, 0, &micalg), 0);
    EXPECT_EQ(micalg, nullptr);
    // The refusal may leave an entry in the thread's error queue, where a later test that reads
    // the queue would find it.
    ERR_clear_error();
}

// ----- MACs

struct MacShape {
    int nid;
    // The cipher type handed to libraryMac, which computes the expected value without going
    // through EVP.
    int cipherType;
    size_t size;
};

void PrintTo(const MacShape& shape, std::ostream* os)
{
    *os << OBJ_nid2sn(shape.nid);
}

// Both GOST 28147-89 rows have the same sizes and differ in the cipher type alone. The parameter
// set test relies on this pairing: the first NID with the set "gost-mac-12" has to give the result
// of VD_CRYPT_GOST89_Z.
const MacShape kMacs[] = {
    {NID_id_Gost28147_89_MAC, VD_CRYPT_GOST89_CRYPTOPRO_A, 4},
    {NID_gost_mac_12, VD_CRYPT_GOST89_Z, 4},
    {NID_kuznyechik_mac, VD_CRYPT_KUZNYECHIK, 16},
    {NID_magma_mac, VD_CRYPT_MAGMA, 8},
};

// 64 hex digits, so 32 bytes, the one key length the set-key control accepts.
const Bytes kMacKey = fromHex("8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef");

gosttest::HandlePtr primitives()
{
    return gosttest::HandlePtr(gosttest::newHandle());
}

// The primitives' MAC of the message, `size` bytes.
Bytes libraryMac(int cipherType, const Bytes& key, const Bytes& message, size_t size)
{
    // Declared before the cipher that is made from it, so that it is destroyed after the cipher.
    gosttest::HandlePtr handle = primitives();
    gosttest::CipherPtr cipher = gosttest::newCipher(handle.get(), cipherType);
    return gosttest::mac(cipher.get(), key, gosttest::macParams(), message, {message.size()}, size);
}

// A digest context keyed through the set-key control.
MdCtx keyedMac(int nid, const Bytes& key)
{
    // Init comes first because the control is passed on to the digest set in the context. The key
    // length travels in the integer argument and the key in the pointer, whose type is not const,
    // hence the cast.
    MdCtx ctx(EVP_MD_CTX_new());
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a context.
    EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_get_digestbynid(nid), nullptr), 1) << drainErrors();
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_ALG_CTRL, static_cast<int>(key.size()),
                              const_cast<unsigned char*>(key.data())),
              1)
        << drainErrors();
    return ctx;
}

Bytes finishMac(EVP_MD_CTX* ctx, size_t size)
{
    // Final is not told a size, so the context's own output length decides how much is written.
    // The filler makes an overrun visible: for a 4-byte MAC, out[4] must still be 0xAA. The size
    // passed in has to stay below EVP_MAX_MD_SIZE for that index to exist.
    Bytes out(EVP_MAX_MD_SIZE, 0xAA);
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out.data(), nullptr), 1) << drainErrors();
    // Nothing beyond the MAC's length is written.
    EXPECT_EQ(out[size], 0xAA);
    out.resize(size);
    return out;
}

// Builds a MAC key by key generation, with the raw key given as a hex string. The conditions run
// in order and the first failure ends the chain with a null key, which callers must check. An
// unsuitable parameter set can still pass here and be refused later, by EVP_DigestSignInit.
Pkey macKey(int nid, const Bytes& key, const char* paramset = nullptr)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(nid, nullptr));
    EVP_PKEY* pkey = nullptr;
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_ctrl_str(ctx.get(), "hexkey", toHex(key).c_str()) <= 0
        || (paramset != nullptr && EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", paramset) <= 0)
        || EVP_PKEY_keygen(ctx.get(), &pkey) <= 0)
        return nullptr;
    return Pkey(pkey);
}

class Macs : public ::testing::TestWithParam<MacShape> {};

TEST_P(Macs, AgreeWithThePrimitivesInPiecesCopiedAndRekeyed)
{
    const MacShape& shape = GetParam();
    const Bytes message = bytesOf(203, 5);
    const Bytes expected = libraryMac(shape.cipherType, kMacKey, message, shape.size);
    ASSERT_EQ(expected.size(), shape.size);

    MdCtx ctx = keyedMac(shape.nid, kMacKey);
    MdCtx copy(EVP_MD_CTX_new());
    // 100 is a multiple of neither 8 nor 16, so the copy is taken with a partly filled block. The
    // copy is never given a key itself, so it must carry over both that block and the key.
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), message.data(), 100), 1);
    ASSERT_EQ(EVP_MD_CTX_copy_ex(copy.get(), ctx.get()), 1) << drainErrors();
    // The remaining 103 bytes go in as fourteen pieces of 7 and a last one of 5, which is what the
    // std::min is for.
    for (EVP_MD_CTX* c : {ctx.get(), copy.get()})
        for (size_t position = 100; position < message.size(); position += 7)
            ASSERT_EQ(EVP_DigestUpdate(c, message.data() + position, std::min<size_t>(7, message.size() - position)),
                      1);
    EXPECT_EQ(toHex(finishMac(ctx.get(), shape.size)), toHex(expected));
    EXPECT_EQ(toHex(finishMac(copy.get(), shape.size)), toHex(expected));

    // A finished MAC keeps no key; a new key starts again.
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), message.data(), 1), 0);
    EXPECT_EQ(engineReason(), xteng::mac_key_not_set);
    // The context still has its digest after the final call, so setting a key is enough to start
    // over; no new init is needed.
    ASSERT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_ALG_CTRL, 32, const_cast<unsigned char*>(kMacKey.data())), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), message.data(), message.size()), 1);
    EXPECT_EQ(toHex(finishMac(ctx.get(), shape.size)), toHex(expected));
}

TEST_P(Macs, SignWithAMacKeyGivesTheSameMac)
{
    const MacShape& shape = GetParam();
    const Bytes message = bytesOf(77, 9);
    Pkey key = macKey(shape.nid, kMacKey);
    ASSERT_NE(key, nullptr) << drainErrors();
    MdCtx ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_get_digestbynid(shape.nid), nullptr, key.get()), 1)
        << drainErrors();
    ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), message.data(), message.size()), 1);
    size_t length = 0;
    // A null output buffer just asks for the length and does not finish the MAC, so the real call
    // below still sees the whole message.
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), nullptr, &length), 1);
    ASSERT_EQ(length, shape.size);
    Bytes out(length);
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), out.data(), &length), 1) << drainErrors();
    EXPECT_EQ(toHex(out), toHex(libraryMac(shape.cipherType, kMacKey, message, shape.size)));
}

// Init succeeds without a key, since the key arrives later through a control. The first update is
// where its absence shows.
TEST_P(Macs, UpdateWithoutAKeyIsRefused)
{
    MdCtx ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_get_digestbynid(GetParam().nid), nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), "data", 4), 0);
    EXPECT_EQ(engineReason(), xteng::mac_key_not_set);
}

TEST_P(Macs, SetKeyControlTakesOnly32Bytes)
{
    MdCtx ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_get_digestbynid(GetParam().nid), nullptr), 1);
    // The buffer does hold 32 bytes; it is the stated length of 16 that is refused.
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_ALG_CTRL, 16, const_cast<unsigned char*>(kMacKey.data())), 0);
    EXPECT_EQ(engineReason(), xteng::invalid_mac_key_size);
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), 0x77, 0, nullptr), 0);
    EXPECT_EQ(engineReason(), 133);
}

INSTANTIATE_TEST_SUITE_P(All, Macs, ::testing::ValuesIn(kMacs));

TEST(Macs, OmacGivesThePublishedExamples)
{
    for (const gosttest::Vector& vector : gosttest::loadVectors("macs.txt", "omac")) {
        SCOPED_TRACE(vector.file + ":" + std::to_string(vector.line));
        // A vector naming any cipher other than kuznyechik is run as Magma, so a third cipher in
        // the file would need a branch of its own.
        const int nid = vector.text("cipher") == "kuznyechik" ? NID_kuznyechik_mac : NID_magma_mac;
        const Bytes key = vector.bytes("key");
        const Bytes message = vector.message();
        const Bytes expected = vector.bytes("mac");

        MdCtx ctx = keyedMac(nid, key);
        size_t position = 0;
        for (size_t chunk : chunksOf(message.size(), {5, 16, 3})) {
            ASSERT_EQ(EVP_DigestUpdate(ctx.get(), message.data() + position, chunk), 1);
            position += chunk;
        }
        Bytes out(expected.size());
        // This final call takes the length as an argument, which lets the published MACs be
        // shorter than the full 16 or 8 bytes.
        ASSERT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()), 1) << drainErrors();
        EXPECT_EQ(toHex(out), toHex(expected));

        // The same through a MAC key, the length set on the signing context.
        Pkey pkey = macKey(nid, key);
        ASSERT_NE(pkey, nullptr);
        MdCtx sign(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestSignInit(sign.get(), nullptr, EVP_get_digestbynid(nid), nullptr, pkey.get()), 1);
        // EVP_DigestSignFinal has no way to ask for a shorter MAC: its length argument gives the
        // room in the buffer on entry and the bytes written on return. The wanted length is
        // therefore set beforehand.
        ASSERT_EQ(EVP_MD_CTX_ctrl(sign.get(), EVP_MD_CTRL_XOF_LEN, static_cast<int>(expected.size()), nullptr), 1);
        ASSERT_EQ(EVP_DigestSignUpdate(sign.get(), message.data(), message.size()), 1);
        size_t length = out.size();
        ASSERT_EQ(EVP_DigestSignFinal(sign.get(), out.data(), &length), 1) << drainErrors();
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(toHex(out), toHex(expected));
    }
}

TEST(Macs, Gost89MacOfParamZMatchesGnutls)
{
    const Bytes message = bytesOf(2500, 1); // past the key meshing at 1024 bytes
    Bytes expected(4);
    // GnuTLS serves as a separate implementation, so this result rests on neither the engine nor
    // the library's primitives. It returns 0 on success, unlike the EVP calls.
    ASSERT_EQ(gnutls_hmac_fast(GNUTLS_MAC_GOST28147_TC26Z_IMIT, kMacKey.data(), kMacKey.size(), message.data(),
                               message.size(), expected.data()),
              0);
    MdCtx ctx = keyedMac(NID_gost_mac_12, kMacKey);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), message.data(), message.size()), 1);
    EXPECT_EQ(toHex(finishMac(ctx.get(), 4)), toHex(expected));
}

TEST(MacControls, OutputLengthOfTheVariableLengthMacs)
{
    const Bytes message = bytesOf(40, 2);
    MdCtx ctx = keyedMac(NID_kuznyechik_mac, kMacKey);
    int length = 0;
    // One control both reads and sets the length. Zero with a pointer reads it into the pointer; a
    // positive number with a null pointer sets it.
    ASSERT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_XOF_LEN, 0, &length), 1);
    EXPECT_EQ(length, 16);
    ASSERT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_XOF_LEN, 8, nullptr), 1);
    ASSERT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_XOF_LEN, 0, &length), 1);
    EXPECT_EQ(length, 8);
    // Neither both arguments nor a length past the MAC's.
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_XOF_LEN, 8, &length), 0);
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_XOF_LEN, 17, nullptr), 0);
    // Drops whatever the two refusals queued, so that the reason read at the end of the test comes
    // from the fixed-length MAC.
    ERR_clear_error();
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), message.data(), message.size()), 1);
    const Bytes full = libraryMac(VD_CRYPT_KUZNYECHIK, kMacKey, message, 16);
    // A shortened MAC is the start of the full one, here the first 8 of 16 bytes. It also shows
    // that the refused calls left the length at 8.
    EXPECT_EQ(toHex(finishMac(ctx.get(), 8)), toHex(Bytes(full.begin(), full.begin() + 8)));

    MdCtx fixed = keyedMac(NID_id_Gost28147_89_MAC, kMacKey);
    // Even reading the length is refused for a MAC of fixed length.
    EXPECT_EQ(EVP_MD_CTX_ctrl(fixed.get(), EVP_MD_CTRL_XOF_LEN, 0, &length), 0);
    EXPECT_EQ(engineReason(), xteng::function_not_permitted);
}

TEST(MacControls, ParamsetOfAGostMacKeyChoosesTheSboxes)
{
    const Bytes message = bytesOf(64, 4);
    // The key type and the digest both stay the plain GOST 28147-89 MAC; the parameter set stored
    // in the key is what switches the cipher type.
    Pkey key = macKey(NID_id_Gost28147_89_MAC, kMacKey, "gost-mac-12");
    ASSERT_NE(key, nullptr) << drainErrors();
    MdCtx ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, EVP_get_digestbynid(NID_id_Gost28147_89_MAC), nullptr, key.get()),
              1)
        << drainErrors();
    ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), message.data(), message.size()), 1);
    Bytes out(4);
    size_t length = out.size();
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), out.data(), &length), 1);
    EXPECT_EQ(toHex(out), toHex(libraryMac(VD_CRYPT_GOST89_Z, kMacKey, message, 4)));
    // Guards against a parameter set that is silently ignored, in which case the MAC would be that
    // of the digest's usual cipher type.
    EXPECT_NE(toHex(out), toHex(libraryMac(VD_CRYPT_GOST89_CRYPTOPRO_A, kMacKey, message, 4)));

    // A cipher parameter set is no MAC.
    Pkey wrong = macKey(NID_id_Gost28147_89_MAC, kMacKey, "id-Gost28147-89-CryptoPro-A-ParamSet");
    ASSERT_NE(wrong, nullptr);
    MdCtx refused(EVP_MD_CTX_new());
    EXPECT_NE(EVP_DigestSignInit(refused.get(), nullptr, EVP_get_digestbynid(NID_id_Gost28147_89_MAC), nullptr,
                                 wrong.get()),
              1);
    EXPECT_EQ(engineReason(), xteng::wrong_context);

    // Nor one whose MAC is longer than the digest's.
    Pkey longer = macKey(NID_id_Gost28147_89_MAC, kMacKey, "kuznyechik-mac");
    ASSERT_NE(longer, nullptr);
    MdCtx overrun(EVP_MD_CTX_new());
    EXPECT_NE(EVP_DigestSignInit(overrun.get(), nullptr, EVP_get_digestbynid(NID_id_Gost28147_89_MAC), nullptr,
                                 longer.get()),
              1);
    EXPECT_EQ(engineReason(), xteng::wrong_context);
}

struct TreeCase {
    int nid;
    int cipherType;
    // Passed to the library's key tree to derive the expected record keys, so they must match the
    // masks the engine applies for the same MAC.
    vd_crypt_keytree_masks masks;
    size_t size;
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << OBJ_nid2sn(c.nid);
}

class MacTlsTree : public ::testing::TestWithParam<TreeCase> {};

Bytes sequenceBytes(uint64_t sequence)
{
    // Most significant byte first, as TLS writes its sequence numbers: 0x1000 becomes 00 00 00 00
    // 00 00 10 00. The loop fills from the last byte back, shifting off eight bits each time.
    Bytes bytes(8);
    for (int i = 7; i >= 0; --i, sequence >>= 8)
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(sequence);
    return bytes;
}

TEST_P(MacTlsTree, RekeysWithTheRecordKeyOfTheSequenceNumber)
{
    const TreeCase& c = GetParam();
    const Bytes message = bytesOf(50, 6);
    gosttest::HandlePtr handle = primitives();
    vd_crypt_keytree_ctx* tree = nullptr;
    ASSERT_EQ(vd_crypt_keytree_new(handle.get(), &tree), VD_CRYPT_OK);
    ASSERT_EQ(vd_crypt_keytree_set_key(tree, kMacKey.data(), kMacKey.size(), &c.masks), VD_CRYPT_OK);

    // Record 0 and the first record under a new last-level key.
    const uint64_t newLevel = c.masks.c3 & (~c.masks.c3 + 1);
    std::vector<std::string> macs;
    // Holds the root key and is never fed any data. Each record works on a copy, so the rekeying
    // of one record does not touch the starting point of the next.
    MdCtx ctx = keyedMac(c.nid, kMacKey);
    // newLevel is the lowest bit set in the last mask. For a mask ending in FFC0 that is 64, so
    // records 0 to 63 share a key and 64 is the first with another; for one ending in F000 it is
    // 4096.
    for (uint64_t sequence : {uint64_t{0}, newLevel}) {
        Bytes recordKey(32);
        ASSERT_EQ(vd_crypt_keytree_derive(tree, sequence, recordKey.data(), recordKey.size()), VD_CRYPT_OK);
        Bytes number = sequenceBytes(sequence);
        MdCtx copy(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_MD_CTX_copy_ex(copy.get(), ctx.get()), 1);
        // Replaces the key in the copy with the one derived for this sequence number, which is why
        // the expected MAC is computed with recordKey. It comes before the update so that the
        // whole message is processed under the new key.
        ASSERT_EQ(EVP_MD_CTX_ctrl(copy.get(), EVP_MD_CTRL_TLSTREE, 0, number.data()), 1) << drainErrors();
        ASSERT_EQ(EVP_DigestUpdate(copy.get(), message.data(), message.size()), 1);
        macs.push_back(toHex(finishMac(copy.get(), c.size)));
        EXPECT_EQ(macs.back(), toHex(libraryMac(c.cipherType, recordKey, message, c.size)));
    }
    // Without this, a key tree that returned the same key for both records on both sides would go
    // unnoticed.
    EXPECT_NE(macs[0], macs[1]);
    // The tree is a plain pointer, so it is released by hand, while the handle it was created from
    // is still alive.
    vd_crypt_keytree_clear(tree);
    vd_crypt_keytree_free(tree);
}

// From first to last each mask clears fewer low bits, so the lower levels change more often: 32,
// 19 and 6 bits for Kuznyechik, 38, 25 and 12 for Magma.
INSTANTIATE_TEST_SUITE_P(
    All, MacTlsTree,
    ::testing::Values(TreeCase{NID_kuznyechik_mac, VD_CRYPT_KUZNYECHIK,
                               {0xFFFFFFFF00000000ULL, 0xFFFFFFFFFFF80000ULL, 0xFFFFFFFFFFFFFFC0ULL}, 16},
                      TreeCase{NID_magma_mac, VD_CRYPT_MAGMA,
                               {0xFFFFFFC000000000ULL, 0xFFFFFFFFFE000000ULL, 0xFFFFFFFFFFFFF000ULL}, 8}));

// The key is set and the sequence number well formed, so the refusal comes from the kind of MAC
// and not from its state.
TEST(MacTlsTree, IsNotAControlOfTheGost89Macs)
{
    MdCtx ctx = keyedMac(NID_gost_mac_12, kMacKey);
    Bytes number = sequenceBytes(1);
    EXPECT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_TLSTREE, 0, number.data()), 0);
    EXPECT_EQ(engineReason(), xteng::function_not_permitted);
}

} // namespace
} // namespace enginetest
