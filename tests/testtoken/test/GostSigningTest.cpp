// GOST R 34.10-2012 key pairs of both sizes made on the token, and their
// signatures, which the GOST primitives library and GnuTLS verify with the
// public value the token shows.
#include "GostTokenFixture.h"

#include "vd_crypt_digest.h"

namespace TestToken {
namespace {

using Presets::gostDigest256;
using Presets::gostDigest512;
using Presets::gostParamSetCryptoProA;
using Presets::gostParamSetTc26_512A;

// Everything that differs between the two key sizes, so that one test body serves both. L is the
// length in bytes of one coordinate and of the digest; a public value and a signature each take 2
// * L. For the 256-bit key that is 32 and 64 bytes, for the 512-bit key 64 and 128.
struct SizeCase {
    const char* name;
    Bytes paramSet;
    Bytes digestParams;
    CK_KEY_TYPE keyType;
    CK_MECHANISM_TYPE generation;
    CK_MECHANISM_TYPE signature;      // over a digest
    CK_MECHANISM_TYPE hashedSignature; // over data, hashed on the token
    int streebog;
    std::size_t length;               // L
};

// Within a row the streebog type must match the hash of hashedSignature, because the tests verify
// the token's own hashing against a digest made in software with that type.
const SizeCase kSizes[] = {
    {"Gost256", gostParamSetCryptoProA(), gostDigest256(), CKK_GOSTR3410, CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410,
     VendorAbi::kMechGostR3410WithStreebog256, VD_CRYPT_STREEBOG_256, 32},
    {"Gost512", gostParamSetTc26_512A(), gostDigest512(), VendorAbi::kKeyTypeGostR3410_512,
     VendorAbi::kMechGostR3410_512KeyPairGen, VendorAbi::kMechGostR3410_512, VendorAbi::kMechGostR3410WithStreebog512,
     VD_CRYPT_STREEBOG_512, 64},
};

// Computes the digest off the token, so that the token's hashing is checked against an independent
// result. The output is sized by the type, 32 or 64 bytes.
Bytes streebog(int type, const Bytes& data)
{
    Bytes output(vd_crypt_digest_size(type));
    vd_crypt_digest(type, data.data(), data.size(), output.data());
    return output;
}

class GostKeySizeTest : public GostTokenFixture, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(GostKeySizeTest, GeneratedPairCarriesItsParametersAndPublicValue)
{
    const SizeCase& c = GetParam();
    const TokenKeyPair pair = generated(c.paramSet, c.digestParams);
    // The two halves must carry the same parameters, since a verifier takes the curve from the
    // public key while the token signs with the private one.
    for (CK_OBJECT_HANDLE key : {pair.publicKey, pair.privateKey}) {
        EXPECT_EQ(attribute(session_, key, CKA_KEY_TYPE), Attr::ulong(c.keyType));
        EXPECT_EQ(attribute(session_, key, CKA_GOSTR3410_PARAMS), c.paramSet);
        EXPECT_EQ(attribute(session_, key, CKA_GOSTR3411_PARAMS), c.digestParams);
        EXPECT_EQ(attribute(session_, key, CKA_KEY_GEN_MECHANISM), Attr::ulong(c.generation));
        EXPECT_EQ(attribute(session_, key, CKA_ID), (Bytes{0x0A, 0x0B}));
    }
    // The public value is two coordinates of L bytes, with no wrapping around them.
    EXPECT_EQ(attribute(session_, pair.publicKey, CKA_VALUE).size(), 2 * c.length);
    EXPECT_EQ(attribute(session_, pair.privateKey, CKA_DERIVE), Attr::boolean(true));
    Bytes buffer(64);
    CK_ATTRIBUTE value{CKA_VALUE, buffer.data(), buffer.size()};
    // The private value is withheld. The buffer has room for the larger private key too, so the
    // error does not come from a short buffer.
    EXPECT_EQ(p11()->C_GetAttributeValue(session_, pair.privateKey, &value, 1), CKR_ATTRIBUTE_SENSITIVE);
    // Both are token objects: the state on disk holds them.
    EXPECT_EQ(directory().token(kToken).objects.size(), 3u); // with the maker's information object
}

TEST_P(GostKeySizeTest, SignaturesVerifyInSoftware)
{
    const SizeCase& c = GetParam();
    const TokenKeyPair pair = generated(c.paramSet, c.digestParams);
    // The software checks rely on the value read from the token, so a public key that did not
    // belong to the private one would fail them.
    const Bytes publicValue = attribute(session_, pair.publicKey, CKA_VALUE);
    const Bytes data = Attr::text("challenge to be signed by the token");
    const Bytes digest = streebog(c.streebog, data);

    // This mechanism signs the digest as it is given, so the hashing is done beforehand in
    // software.
    const Bytes signature = sign(c.signature, pair.privateKey, digest);
    ASSERT_EQ(signature.size(), 2 * c.length);
    EXPECT_TRUE(libraryVerifies(c.paramSet, publicValue, digest, signature));
    EXPECT_TRUE(gnutlsVerifiesHash(c.length == 64, publicValue, digest, signature));
    CK_MECHANISM mechanism{c.signature, nullptr, 0};
    ASSERT_EQ(p11()->C_VerifyInit(session_, &mechanism, pair.publicKey), CKR_OK);
    // The casts are needed because C_Verify takes pointers to non-const bytes.
    EXPECT_EQ(p11()->C_Verify(session_, const_cast<CK_BYTE*>(digest.data()), digest.size(),
                              const_cast<CK_BYTE*>(signature.data()), signature.size()),
              CKR_OK);
    Bytes altered = signature;
    // Flips one bit in the first byte of the second half, so a verifier that looked at the first
    // half alone would still accept the signature.
    altered[c.length] ^= 0x01;
    EXPECT_FALSE(libraryVerifies(c.paramSet, publicValue, digest, altered));
    EXPECT_FALSE(gnutlsVerifiesHash(c.length == 64, publicValue, digest, altered));

    // Hashed on the token: GnuTLS hashes the data itself.
    const Bytes hashed = sign(c.hashedSignature, pair.privateKey, data);
    EXPECT_TRUE(libraryVerifies(c.paramSet, publicValue, digest, hashed));
    EXPECT_TRUE(gnutlsVerifiesData(c.length == 64, publicValue, data, hashed));
    // A verifier that accepted anything would pass the checks above, so different data must be
    // rejected.
    EXPECT_FALSE(gnutlsVerifiesData(c.length == 64, publicValue, Attr::text("other data"), hashed));
}

TEST_P(GostKeySizeTest, PendingSignatureEndsAsTheStandardSays)
{
    const SizeCase& c = GetParam();
    const TokenKeyPair pair = generated(c.paramSet, c.digestParams);
    Bytes digest(c.length, 0x42);
    CK_MECHANISM mechanism{c.signature, nullptr, 0};
    ASSERT_EQ(p11()->C_SignInit(session_, &mechanism, pair.privateKey), CKR_OK);
    CK_ULONG length = 0;
    // With a null buffer the call gives the length and leaves the operation pending.
    ASSERT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), nullptr, &length), CKR_OK);
    EXPECT_EQ(length, 2 * c.length);
    Bytes signature(length);
    // One byte too few: the call fails but keeps the operation and writes the needed length back,
    // which the next call then uses as its buffer size.
    length = signature.size() - 1;
    EXPECT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), signature.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 2 * c.length);
    ASSERT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), signature.data(), &length), CKR_OK);
    // A signature that was delivered ends the operation, so a second one needs a new C_SignInit.
    EXPECT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), signature.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);

    // A caller that only asked for the length ends the operation with a
    // call that fails; the next operation then starts cleanly.
    ASSERT_EQ(p11()->C_SignInit(session_, &mechanism, pair.privateKey), CKR_OK);
    ASSERT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), nullptr, &length), CKR_OK);
    EXPECT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), nullptr, nullptr), CKR_ARGUMENTS_BAD);
    // If the operation were still pending this would give CKR_OPERATION_ACTIVE. It also starts the
    // operation that the short digest below is refused in.
    EXPECT_EQ(p11()->C_SignInit(session_, &mechanism, pair.privateKey), CKR_OK);
    // A digest of the wrong length is refused and ends the operation too.
    Bytes shortDigest(c.length - 1, 0x42);
    length = signature.size();
    EXPECT_EQ(p11()->C_Sign(session_, shortDigest.data(), shortDigest.size(), signature.data(), &length),
              CKR_DATA_LEN_RANGE);
    EXPECT_EQ(p11()->C_SignInit(session_, &mechanism, pair.privateKey), CKR_OK);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GostKeySizeTest, ::testing::ValuesIn(kSizes),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The refusals come first and use generate(), which returns the code for comparison. The pair is
// usable only after generated() fills it further down.
TEST_F(GostTokenFixture, GenerationRefusesParametersThatDoNotFit)
{
    TokenKeyPair pair;
    // No parameter set, an unknown one, a 512-bit set for the 256-bit mechanism.
    EXPECT_EQ(generate({}, gostDigest256(), pair), CKR_DOMAIN_PARAMS_INVALID);
    // A tag, a length of 3 and three content bytes: well formed as a DER object identifier, so it
    // is refused for what it names and not for its form.
    EXPECT_EQ(generate(Bytes{0x06, 0x03, 0x2A, 0x85, 0x03}, gostDigest256(), pair), CKR_DOMAIN_PARAMS_INVALID);
    EXPECT_EQ(generate(gostParamSetTc26_512A(), gostDigest512(), pair, CKM_GOSTR3410_KEY_PAIR_GEN),
              CKR_TEMPLATE_INCONSISTENT);
    // The same mismatch the other way round: a 256-bit set with the 512-bit mechanism.
    EXPECT_EQ(generate(gostParamSetCryptoProA(), gostDigest256(), pair, VendorAbi::kMechGostR3410_512KeyPairGen),
              CKR_TEMPLATE_INCONSISTENT);
    // A 256-bit key does not sign with the 512-bit mechanism.
    pair = generated(gostParamSetCryptoProA(), gostDigest256());
    CK_MECHANISM wide{VendorAbi::kMechGostR3410_512, nullptr, 0};
    // The mismatch is found when the operation starts, before any digest is passed.
    EXPECT_EQ(p11()->C_SignInit(session_, &wide, pair.privateKey), CKR_KEY_TYPE_INCONSISTENT);
}

TEST_F(GostTokenFixture, PresetKeyPairSignsLikeAGeneratedOne)
{
    Presets::GostKeyPair preset;
    directory().updateToken(kToken, [&](TokenState& token) {
        // No digest parameters are given; the check of CKA_GOSTR3411_PARAMS below shows that the
        // pair then gets the 256-bit Streebog ones.
        preset = Presets::addGostKeyPair(token, {Presets::gostParamSetTc26_256A(), std::nullopt, {0x07}, std::nullopt});
    });
    EXPECT_EQ(attribute(session_, preset.publicKey, CKA_VALUE), preset.publicValue);
    EXPECT_EQ(attribute(session_, preset.privateKey, CKA_GOSTR3411_PARAMS), gostDigest256());
    // The plain signature mechanism needs a digest as long as the key, 32 bytes here. Its content
    // does not matter.
    const Bytes digest(32, 0x17);
    const Bytes signature = sign(CKM_GOSTR3410, preset.privateKey, digest);
    EXPECT_TRUE(libraryVerifies(Presets::gostParamSetTc26_256A(), preset.publicValue, digest, signature));
}

TEST_F(GostTokenFixture, SignInitReachesTheCallLog)
{
    const TokenKeyPair pair = generated(gostParamSetTc26_512A(), gostDigest512());
    // The log is emptied after the key pair is made, so the entries counted below belong to the
    // two signing attempts.
    directory().clearRecordedCalls(kToken);
    // The signature itself is not needed. The call runs a whole signing operation, of which the
    // log gets a single entry, for C_SignInit.
    sign(VendorAbi::kMechGostR3410WithStreebog512, pair.privateKey, Attr::text("data"));
    // A refused mechanism is recorded as it came.
    CK_RSA_PKCS_PSS_PARAMS pss{CKM_SHA256, CKG_MGF1_SHA256, 32};
    CK_MECHANISM refused{CKM_SHA256_RSA_PKCS_PSS, &pss, sizeof pss};
    // The GOST key does not fit an RSA mechanism, so the start is refused, yet the entry must
    // still be written with its parameter.
    EXPECT_EQ(p11()->C_SignInit(session_, &refused, pair.privateKey), CKR_KEY_TYPE_INCONSISTENT);
    const auto calls = directory().recordedCalls(kToken);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "C_SignInit");
    EXPECT_EQ(calls[0].mechanism, VendorAbi::kMechGostR3410WithStreebog512);
    EXPECT_TRUE(calls[0].parameter.empty());
    EXPECT_EQ(calls[1].mechanism, CKM_SHA256_RSA_PKCS_PSS);
    // The structure can be compared byte by byte because it holds three CK_ULONG values: there are
    // no pointers and no padding between the fields.
    const auto* pssBytes = reinterpret_cast<const CK_BYTE*>(&pss);
    EXPECT_EQ(calls[1].parameter, Bytes(pssBytes, pssBytes + sizeof pss));
}

} // namespace
} // namespace TestToken
