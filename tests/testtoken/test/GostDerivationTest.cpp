// VKO and KEG on the token: the published VKO example, agreement with the
// peer's side computed by the GOST primitives library, the parameters as
// they reached the token, and the secret keys the derivations leave.
#include <algorithm>
#include <cstring>

#include "GostTokenFixture.h"

#include "vd_crypt_digest.h"
#include "vd_crypt_key.h"

namespace TestToken {
namespace {

using Presets::gostDigest2001;
using Presets::gostParamSetCryptoProA;
using Presets::gostParamSetTc26_512A;

// Writes the low byte first: 128 becomes 80 00 00 00. Bits above the lowest 32 are dropped, so it
// suits only lengths and codes that fit in four bytes.
Bytes le32(std::size_t value)
{
    return {static_cast<CK_BYTE>(value), static_cast<CK_BYTE>(value >> 8), static_cast<CK_BYTE>(value >> 16),
            static_cast<CK_BYTE>(value >> 24)};
}

// Joins the parts in the order given with nothing between them, so a caller that needs a length
// field has to pass it as a part of its own.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Reads a CK_ULONG in the host's byte order. memcpy is used because a byte buffer promises no
// alignment for a CK_ULONG. Nothing checks the bounds here, so callers assert the buffer's size
// before they read from it.
CK_ULONG parameterWord(const Bytes& bytes, std::size_t offset)
{
    CK_ULONG word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

// The peer of an agreement, in the GOST primitives library.
class Peer {
public:
    // Makes a context, then a key pair on the chosen curve, and keeps the public key in publicKey_
    // for handing to the token. The private key stays inside key_ and is used by vko().
    explicit Peer(int curve)
    {
        const vd_crypt_callbacks callbacks{randomBytes, nullptr, nullptr, nullptr};
        vd_crypt_new(&callbacks, &handle_);
        vd_crypt_key_new(handle_, VD_CRYPT_KEY_GOSTR3410, curve, &key_);
        vd_crypt_key_generate(key_);
        size_t length = 0;
        // Called twice: with a null buffer it gives the length, and the second call fills the
        // resized buffer.
        vd_crypt_key_get_public(key_, nullptr, &length);
        publicKey_.resize(length);
        vd_crypt_key_get_public(key_, publicKey_.data(), &length);
    }
    // The key was created from the context, so it is freed first.
    ~Peer()
    {
        vd_crypt_key_free(key_);
        vd_crypt_free(handle_);
    }
    // The object owns two raw handles that the destructor frees; a copy would free them a second
    // time.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    const Bytes& publicKey() const { return publicKey_; }

    // Combines the peer's private key with the token's public key. The token does the reverse with
    // the peer's public key, and with the same UKM and digest both must reach the same secret. The
    // result is as long as the digest: 32 bytes for Streebog-256, 64 for Streebog-512.
    Bytes vko(int digest, const Bytes& tokenPublicKey, const Bytes& ukm) const
    {
        Bytes output(vd_crypt_digest_size(digest));
        size_t length = output.size();
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns Bytes.
        EXPECT_EQ(vd_crypt_vko(digest, key_, tokenPublicKey.data(), tokenPublicKey.size(), ukm.data(), ukm.size(),
                               output.data(), &length),
                  VD_CRYPT_OK);
        return output;
    }

    // The KEG as the engine computes it in software.
    Bytes keg(const Bytes& tokenPublicKey, const Bytes& ukm) const
    {
        // Takes the first 16 UKM bytes in reverse order. For a UKM of A0, A1, up to BF, this gives
        // AF, AE, down to A0. The UKM must hold at least 16 bytes, or the iterator would leave the
        // buffer.
        const Bytes vkoUkm(ukm.rend() - 16, ukm.rend());
        // A public key of 128 bytes means a 512-bit key. Its VKO with Streebog-512 already gives
        // the 64 bytes needed, so no further derivation follows.
        if (tokenPublicKey.size() == 128)
            return vko(VD_CRYPT_STREEBOG_512, tokenPublicKey, vkoUkm);
        const Bytes shared = vko(VD_CRYPT_STREEBOG_256, tokenPublicKey, vkoUkm);
        // For a 256-bit key the 32-byte VKO result is stretched to 64 bytes by the KDF tree. Its
        // input is the label, a zero byte and UKM bytes 16 to 23, so this size needs 24 bytes of
        // UKM where the larger one needs 16.
        Bytes data = concat({Attr::text("kdf tree"), Bytes{0x00}, Bytes(ukm.begin() + 16, ukm.begin() + 24)});
        Bytes output(64);
        EXPECT_EQ(vd_crypt_kdf_tree(handle_, shared.data(), shared.size(), data.data(), data.size(), 1, 64, 0, 64,
                                    output.data()),
                  VD_CRYPT_OK);
        return output;
    }

private:
    // Passed to the library as a plain function pointer, hence static. It returns 0 once the whole
    // buffer is filled.
    static int randomBytes(unsigned char* buffer, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            buffer[i] = static_cast<unsigned char>(std::rand());
        return 0;
    }

    vd_crypt_ctx* handle_ = nullptr;
    vd_crypt_key_ctx* key_ = nullptr;
    Bytes publicKey_;
};

class GostDerivationTest : public GostTokenFixture {
protected:
    // Puts a pair straight into the token's stored state instead of generating it through the
    // module. A private key is passed only where a published result has to come out; the returned
    // pair gives the handles for derive() and the public value for the peer's side.
    Presets::GostKeyPair keyPair(const Bytes& paramSet, std::optional<Bytes> privateKey = std::nullopt,
                                 std::optional<Bytes> digestParams = std::nullopt)
    {
        Presets::GostKeyPair pair;
        directory().updateToken(kToken, [&](TokenState& token) {
            pair = Presets::addGostKeyPair(token, {paramSet, digestParams, {0x05}, privateKey});
        });
        return pair;
    }

    // The mechanism is taken by value because C_DeriveKey wants a pointer to a non-const one. The
    // parameter it points to still belongs to the caller and must live until the call returns.
    CK_RV derive(CK_MECHANISM mechanism, CK_OBJECT_HANDLE base, CK_OBJECT_HANDLE& derived,
                 AttributeValues keyTemplate = {})
    {
        auto attributes = templateOf(keyTemplate);
        return p11()->C_DeriveKey(session_, &mechanism, base, attributes.data(), attributes.size(), &derived);
    }

    // The engine's template for a VKO result.
    static AttributeValues vkoTemplate()
    {
        // CKA_TOKEN is false, so the result is a session object. The test that counts the objects
        // on the token depends on this.
        return {{CKA_CLASS, Attr::ulong(CKO_SECRET_KEY)},
                {CKA_KEY_TYPE, Attr::ulong(CKK_GOST28147)},
                {CKA_TOKEN, Attr::boolean(false)}};
    }

    // The last entry of the token's log. An empty log fails the test and gives an empty record,
    // because back() on an empty vector is undefined.
    RecordedCall lastCall()
    {
        const auto calls = directory().recordedCalls(kToken);
        EXPECT_FALSE(calls.empty());
        return calls.empty() ? RecordedCall{} : calls.back();
    }
};

TEST_F(GostDerivationTest, Vko2012GivesThePublishedKekAndItsParameterReachesTheToken)
{
    // RFC 7836 appendix A.1: VKO_GOSTR3410_2012_256 on the TC 26 512-bit set A.
    const Bytes privateA = hexBytes("c990ecd972fce84ec4db022778f50fcac726f46708384b8d458304962d7147f8c2db41cef22c90b102f"
                                    "2968404f9b9be6d47c79692d81826b32b8daca43cb667");
    const Bytes publicA = hexBytes("aab0eda4abff21208d18799fb9a8556654ba783070eba10cb9abb253ec56dcf5d3ccba6192e464e6e5bc"
                                   "b6dea137792f2431f6c897eb1b3c0cc14327b1adc0a7914613a3074e363aedb204d38d3563971bd8758e"
                                   "878c9db11403721b48002d38461f92472d40ea92f9958c0ffa4c93756401b97f89fdbe0b5e46e4a4631c"
                                   "db5a");
    const Bytes publicB = hexBytes("192fe183b9713a077253c72c8735de2ea42a3dbc66ea317838b65fa32523cd5efca974eda7c863f4954d"
                                   "1147f1f2b25c395fce1c129175e876d132e94ed5a65104883b414c9b592ec4dc84826f07d0b6d9006dda"
                                   "176ce48c391e3f97d102e03bb598bf132a228a45f7201aba08fc524a2d77e43a362ab022ad4028f75bde"
                                   "3b79");
    const Bytes ukm = hexBytes("1d80603c8544c727");
    const auto pair = keyPair(gostParamSetTc26_512A(), privateA);
    // Checks the public key computed from the private one before deriving, so an error in the key
    // or the curve shows up apart from an error in the VKO.
    EXPECT_EQ(pair.publicValue, publicA);

    // This mechanism takes one flat byte string: the KDF code, the key's length, the key, the
    // UKM's length and the UKM. The three 4-byte fields, 128 key bytes and 8 UKM bytes make 148 in
    // all.
    Bytes parameter = concat({le32(CKD_NULL), le32(publicB.size()), publicB, le32(ukm.size()), ukm});
    CK_OBJECT_HANDLE secret = 0;
    ASSERT_EQ(derive({VendorAbi::kMechGostR3410_12Derive, parameter.data(), parameter.size()}, pair.privateKey, secret,
                     vkoTemplate()),
              CKR_OK);
    // The value can be read back because the template does not ask for a sensitive key.
    EXPECT_EQ(attribute(session_, secret, CKA_VALUE),
              hexBytes("c9a9a77320e2cc559ed72dce6f47e2192ccea95fa648670582c054c0ef36c221"));
    EXPECT_EQ(attribute(session_, secret, CKA_KEY_TYPE), Attr::ulong(CKK_GOST28147));
    EXPECT_EQ(attribute(session_, secret, CKA_CLASS), Attr::ulong(CKO_SECRET_KEY));

    const RecordedCall call = lastCall();
    EXPECT_EQ(call.function, "C_DeriveKey");
    EXPECT_EQ(call.mechanism, VendorAbi::kMechGostR3410_12Derive);
    EXPECT_EQ(call.parameter, parameter);
    ASSERT_EQ(call.parameter.size(), 12 + 128 + 8u);
    // CKD_NULL is 1 and the key's length is 128, or 0x80, each in four bytes with the low byte
    // first.
    EXPECT_EQ(Bytes(call.parameter.begin(), call.parameter.begin() + 8),
              (Bytes{0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}));
    // A session object: nothing new on the token, and it goes when destroyed.
    EXPECT_EQ(directory().token(kToken).objects.size(), 3u);
    EXPECT_EQ(p11()->C_DestroyObject(session_, secret), CKR_OK);
    EXPECT_TRUE(find(session_, {{CKA_CLASS, Attr::ulong(CKO_SECRET_KEY)}}).empty());
}

TEST_F(GostDerivationTest, Vko2001AgreesWithThePeerAndKeepsItsStructure)
{
    const auto pair = keyPair(gostParamSetCryptoProA(), std::nullopt, gostDigest2001());
    const Peer peer(VD_CRYPT_CRYPTOPRO_A);
    Bytes peerKey = peer.publicKey();
    Bytes ukm = hexBytes("0102030405060708");
    // Unlike the 2012 form, this one is a C structure that points to the key and the UKM, so both
    // buffers have to outlive the call.
    VendorAbi::GostR3410DeriveParams params{CKD_NULL, peerKey.data(), peerKey.size(), ukm.data(), ukm.size()};
    CK_OBJECT_HANDLE secret = 0;
    ASSERT_EQ(derive({CKM_GOSTR3410_DERIVE, &params, sizeof params}, pair.privateKey, secret, vkoTemplate()), CKR_OK);
    // The peer hashes with GOST R 34.11-94, the digest of the 2001 form; a Streebog digest would
    // give a different secret.
    EXPECT_EQ(attribute(session_, secret, CKA_VALUE),
              peer.vko(VD_CRYPT_GOSTR3411_94_CRYPTOPRO, pair.publicValue, ukm));

    const RecordedCall call = lastCall();
    EXPECT_EQ(call.mechanism, CKM_GOSTR3410_DERIVE);
    // Five fields of 8 bytes each: the KDF code at 0, the key pointer at 8, its length at 16, the
    // UKM pointer at 24 and its length at 32.
    ASSERT_EQ(call.parameter.size(), 40u);
    EXPECT_EQ(parameterWord(call.parameter, 0), CKD_NULL);
    EXPECT_EQ(parameterWord(call.parameter, 16), 64u);
    EXPECT_EQ(parameterWord(call.parameter, 32), 8u);
    // The recorded pointers themselves cannot be compared usefully, so the log keeps the bytes
    // they led to, in the order of the structure: the key, then the UKM.
    EXPECT_EQ(call.pointedData, (std::vector<Bytes>{peerKey, ukm}));
}

// wide chooses the 512-bit key on the TC 26 set A; otherwise the key has 256 bits on the CryptoPro
// set A. The token's key and the peer's must use the same curve.
struct KegCase {
    const char* name;
    bool wide;
};

class GostKegTest : public GostDerivationTest, public ::testing::WithParamInterface<KegCase> {};

TEST_P(GostKegTest, KegEqualsTheSoftwareKegOfThePeer)
{
    const bool wide = GetParam().wide;
    const auto pair = keyPair(wide ? gostParamSetTc26_512A() : gostParamSetCryptoProA());
    const Peer peer(wide ? VD_CRYPT_TC26_512_A : VD_CRYPT_CRYPTOPRO_A);
    Bytes peerKey = peer.publicKey();
    Bytes ukm(32);
    // Each byte differs from the others, so a UKM that is read in the wrong order or from the
    // wrong offset changes the result.
    for (std::size_t i = 0; i < ukm.size(); ++i)
        ukm[i] = static_cast<CK_BYTE>(0xA0 + i);
    // KEG borrows the ECDH structure: the UKM travels as the shared data and the peer's key as the
    // public data. The UKM therefore comes first, the reverse of the VKO structure.
    CK_ECDH1_DERIVE_PARAMS params{CKD_NULL, ukm.size(), ukm.data(), peerKey.size(), peerKey.data()};
    AttributeValues keyTemplate{{CKA_CLASS, Attr::ulong(CKO_SECRET_KEY)},
                                {CKA_KEY_TYPE, Attr::ulong(VendorAbi::kKeyTypeKegResult)},
                                {CKA_TOKEN, Attr::boolean(false)}};
    CK_OBJECT_HANDLE secret = 0;
    ASSERT_EQ(derive({VendorAbi::kMechGostKeg, &params, sizeof params}, pair.privateKey, secret, keyTemplate), CKR_OK);
    const Bytes value = attribute(session_, secret, CKA_VALUE);
    EXPECT_EQ(value.size(), 64u);
    EXPECT_EQ(value, peer.keg(pair.publicValue, ukm));
    EXPECT_EQ(attribute(session_, secret, CKA_KEY_TYPE), Attr::ulong(VendorAbi::kKeyTypeKegResult));

    const RecordedCall call = lastCall();
    EXPECT_EQ(call.mechanism, VendorAbi::kMechGostKeg);
    // Five 8-byte fields again, but here the UKM's length is at offset 8 and the key's at 24.
    ASSERT_EQ(call.parameter.size(), 40u);
    EXPECT_EQ(parameterWord(call.parameter, 0), CKD_NULL);
    EXPECT_EQ(parameterWord(call.parameter, 8), 32u);
    EXPECT_EQ(parameterWord(call.parameter, 24), peerKey.size());
    EXPECT_EQ(call.pointedData, (std::vector<Bytes>{ukm, peerKey}));

    // A UKM too short for the key size.
    params.ulSharedDataLen = wide ? 15 : 23;
    EXPECT_EQ(derive({VendorAbi::kMechGostKeg, &params, sizeof params}, pair.privateKey, secret, keyTemplate),
              CKR_MECHANISM_PARAM_INVALID);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GostKegTest, ::testing::Values(KegCase{"Gost256", false}, KegCase{"Gost512", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GostDerivationTest, DerivationRefusesWhatDoesNotFit)
{
    const auto pair = keyPair(gostParamSetCryptoProA());
    const Peer peer(VD_CRYPT_CRYPTOPRO_A);
    const Bytes peerKey = peer.publicKey();
    const Bytes ukm(8, 0x11);
    Bytes parameter = concat({le32(CKD_NULL), le32(peerKey.size()), peerKey, le32(ukm.size()), ukm});
    CK_OBJECT_HANDLE secret = 0;
    // Keeps the mechanism fixed while a test step varies the parameter, the template or the base
    // key. The bytes are taken by value because CK_MECHANISM holds a non-const pointer.
    const auto vko = [&](Bytes bytes, AttributeValues keyTemplate, CK_OBJECT_HANDLE base) {
        return derive({VendorAbi::kMechGostR3410_12Derive, bytes.data(), bytes.size()}, base, secret, keyTemplate);
    };
    // The length fields must account for the whole parameter. Here they add up to 4 + 4 + 64 + 4 +
    // 8 = 84 bytes, so an 85th is refused.
    Bytes trailing = parameter;
    trailing.push_back(0);
    EXPECT_EQ(vko(trailing, vkoTemplate(), pair.privateKey), CKR_MECHANISM_PARAM_INVALID);
    Bytes otherKdf = parameter;
    // Byte 0 is the low byte of the KDF code, so this turns CKD_NULL, which is 1, into 2.
    otherKdf[0] = 2;
    EXPECT_EQ(vko(otherKdf, vkoTemplate(), pair.privateKey), CKR_MECHANISM_PARAM_INVALID);
    // Six bytes end in the middle of the key's length field, so the parameter is cut off before
    // any key bytes.
    EXPECT_EQ(vko(Bytes(parameter.begin(), parameter.begin() + 6), vkoTemplate(), pair.privateKey),
              CKR_MECHANISM_PARAM_INVALID);
    AttributeValues wrongType = vkoTemplate();
    wrongType[CKA_KEY_TYPE] = Attr::ulong(CKK_GENERIC_SECRET);
    EXPECT_EQ(vko(parameter, wrongType, pair.privateKey), CKR_TEMPLATE_INCONSISTENT);
    // The parameter and template are good here; what is wrong is the public key standing as the
    // base key.
    EXPECT_EQ(vko(parameter, vkoTemplate(), pair.publicKey), CKR_KEY_TYPE_INCONSISTENT);
    // The 2001 form hashes with GOST R 34.11-94, which a 512-bit key cannot.
    const auto wide = keyPair(gostParamSetTc26_512A());
    // Filler of the right length for a 512-bit public key. The refusal is expected to name the
    // base key's type and not this parameter.
    Bytes wideKey = Bytes(128, 0x01);
    Bytes wideUkm = ukm;
    VendorAbi::GostR3410DeriveParams params{CKD_NULL, wideKey.data(), wideKey.size(), wideUkm.data(), wideUkm.size()};
    EXPECT_EQ(derive({CKM_GOSTR3410_DERIVE, &params, sizeof params}, wide.privateKey, secret, vkoTemplate()),
              CKR_KEY_TYPE_INCONSISTENT);
    // A key without CKA_DERIVE.
    directory().updateToken(kToken, [&](TokenState& token) {
        // The flag is changed in the stored state, for the private key's handle alone. The
        // parameter and template are the good ones, so the missing permission is the one thing
        // left to refuse.
        for (StoredObject& object : token.objects)
            if (object.handle == pair.privateKey)
                object.attributes[CKA_DERIVE] = Attr::boolean(false);
    });
    EXPECT_EQ(vko(parameter, vkoTemplate(), pair.privateKey), CKR_KEY_FUNCTION_NOT_PERMITTED);
    // One search at the end covers every refusal above: none of them may leave a secret key
    // behind.
    EXPECT_TRUE(find(session_, {{CKA_CLASS, Attr::ulong(CKO_SECRET_KEY)}}).empty());
}

TEST_F(GostDerivationTest, ASensitiveDerivedKeyKeepsItsValue)
{
    const auto pair = keyPair(gostParamSetCryptoProA());
    const Peer peer(VD_CRYPT_CRYPTOPRO_A);
    const Bytes peerKey = peer.publicKey();
    const Bytes ukm(8, 0x22);
    Bytes parameter = concat({le32(CKD_NULL), le32(peerKey.size()), peerKey, le32(ukm.size()), ukm});
    AttributeValues keyTemplate = vkoTemplate();
    keyTemplate[CKA_SENSITIVE] = Attr::boolean(true);
    CK_OBJECT_HANDLE secret = 0;
    ASSERT_EQ(derive({VendorAbi::kMechGostR3410_12Derive, parameter.data(), parameter.size()}, pair.privateKey, secret,
                     keyTemplate),
              CKR_OK);
    // 32 bytes are enough for the value, so the error cannot be about the buffer's size.
    Bytes buffer(32);
    CK_ATTRIBUTE value{CKA_VALUE, buffer.data(), buffer.size()};
    EXPECT_EQ(p11()->C_GetAttributeValue(session_, secret, &value, 1), CKR_ATTRIBUTE_SENSITIVE);
    // The length stays readable although the value does not, which also shows that a key of full
    // size was made.
    EXPECT_EQ(attribute(session_, secret, CKA_VALUE_LEN), Attr::ulong(32));
}

TEST_F(GostDerivationTest, DecryptInitIsRecordedAndRefused)
{
    const auto pair = keyPair(gostParamSetCryptoProA());
    CK_RSA_PKCS_OAEP_PARAMS oaep{CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0};
    CK_MECHANISM mechanism{CKM_RSA_PKCS_OAEP, &oaep, sizeof oaep};
    // The log is checked after a refused call, which shows that the mechanism and its parameter
    // are recorded even when the operation does not start.
    EXPECT_EQ(p11()->C_DecryptInit(session_, &mechanism, pair.privateKey), CKR_MECHANISM_INVALID);
    const RecordedCall call = lastCall();
    EXPECT_EQ(call.function, "C_DecryptInit");
    EXPECT_EQ(call.mechanism, CKM_RSA_PKCS_OAEP);
    EXPECT_EQ(call.parameter.size(), sizeof oaep);
    // The hash algorithm is the first field of the OAEP structure, so it is the word at offset 0.
    EXPECT_EQ(parameterWord(call.parameter, 0), CKM_SHA256);
}

} // namespace
} // namespace TestToken
