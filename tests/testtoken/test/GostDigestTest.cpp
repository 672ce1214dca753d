// The GOST digests on the token against the published examples, the
// length protocol, and a token set to give wrong digests.
#include <algorithm>

#include "GostTokenFixture.h"

namespace TestToken {
namespace {

// Reverses whole bytes, not hex digits: "0102" gives 02 01.
Bytes reversedHex(const std::string& hex)
{
    Bytes bytes = hexBytes(hex);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

struct DigestCase {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    Bytes message;
    Bytes digest;
};

// GOST R 34.11-2012 example M1 (RFC 6986 10.1), printed there as numbers:
// the bytes are the reversed print. GOST R 34.11-94 with the CryptoPro
// S-boxes over "abc" and "message digest" (the bytes as the function writes them).
std::vector<DigestCase> digestCases()
{
    // The message has 63 characters, one less than Streebog's 64-byte block.
    const Bytes m1 = Attr::text("012345678901234567890123456789012345678901234567890123456789012");
    return {
        {"Streebog256M1", VendorAbi::kMechStreebog256, m1,
         reversedHex("00557be5e584fd52a449b16b0251d05d27f94ab76cbaa6da890b59d8ef1e159d")},
        {"Streebog512M1", VendorAbi::kMechStreebog512, m1,
         reversedHex("486f64c1917879417fef082b3381a4e211c324f074654c38823a7b76f830ad00fa1fbae42b1285c0352f227524bc9ab1"
                     "6254288dd6863dccd5b9f54a1ad0541b")},
        {"GostR341194Abc", CKM_GOSTR3411, Attr::text("abc"),
         hexBytes("b285056dbf18d7392d7677369524dd14747459ed8143997e163b2986f92fd42c")},
        {"GostR341194MessageDigest", CKM_GOSTR3411, Attr::text("message digest"),
         hexBytes("bc6041dd2aa401ebfa6e9886734174febdb4729aa972d60f549ac39b29721ba0")},
    };
}

// Every published example goes through both the one-call path and the path in parts, so a fault in
// how the token keeps state between updates shows against the same expected digest.
class GostDigestTest : public GostTokenFixture, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(GostDigestTest, GivesThePublishedDigestInOneCallAndInParts)
{
    const DigestCase& c = GetParam();
    EXPECT_EQ(digest(c.mechanism, c.message), c.digest);

    CK_MECHANISM mechanism{c.mechanism, nullptr, 0};
    ASSERT_EQ(p11()->C_DigestInit(session_, &mechanism), CKR_OK);
    Bytes message = c.message;
    // The division rounds down and the second update takes the rest: 63 bytes are split into 31
    // and 32, "abc" into 1 and 2.
    const std::size_t half = message.size() / 2;
    ASSERT_EQ(p11()->C_DigestUpdate(session_, message.data(), half), CKR_OK);
    ASSERT_EQ(p11()->C_DigestUpdate(session_, message.data() + half, message.size() - half), CKR_OK);
    // There is room for the longest digest, 64 bytes. C_DigestFinal sets the real length, and the
    // cut to it matters for the 32-byte digests, which would otherwise not compare equal.
    Bytes output(64);
    CK_ULONG length = output.size();
    ASSERT_EQ(p11()->C_DigestFinal(session_, output.data(), &length), CKR_OK);
    output.resize(length);
    EXPECT_EQ(output, c.digest);
}

INSTANTIATE_TEST_SUITE_P(Published, GostDigestTest, ::testing::ValuesIn(digestCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GostTokenFixture, DigestFollowsTheLengthProtocolAndIsRecorded)
{
    // Empties the log so that the positions checked at the end start with this test's first
    // C_DigestInit.
    directory().clearRecordedCalls(kToken);
    CK_MECHANISM mechanism{VendorAbi::kMechStreebog512, nullptr, 0};
    Bytes data = Attr::text("data");
    CK_ULONG length = 0;
    EXPECT_EQ(p11()->C_Digest(session_, data.data(), data.size(), nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
    ASSERT_EQ(p11()->C_DigestInit(session_, &mechanism), CKR_OK);
    // The second start is refused without disturbing the first: the C_Digest calls below still
    // work with the running operation.
    EXPECT_EQ(p11()->C_DigestInit(session_, &mechanism), CKR_OPERATION_ACTIVE);
    Bytes output(63);
    length = output.size();
    // 63 bytes are one too few for Streebog-512. The call reports the needed 64 and leaves the
    // operation active, so the next call can repeat it with a larger buffer and the length just
    // written.
    EXPECT_EQ(p11()->C_Digest(session_, data.data(), data.size(), output.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 64u);
    output.resize(64);
    ASSERT_EQ(p11()->C_Digest(session_, data.data(), data.size(), output.data(), &length), CKR_OK);
    // The successful call ended the operation, so the same call now has nothing to continue.
    EXPECT_EQ(p11()->C_Digest(session_, data.data(), data.size(), output.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);
    // The digest mechanisms take no parameter. The data serves as an unwanted one, which the log
    // can then be checked for.
    CK_MECHANISM withParameter{VendorAbi::kMechStreebog256, data.data(), data.size()};
    EXPECT_EQ(p11()->C_DigestInit(session_, &withParameter), CKR_MECHANISM_PARAM_INVALID);
    CK_MECHANISM sha{CKM_SHA256, nullptr, 0};
    EXPECT_EQ(p11()->C_DigestInit(session_, &sha), CKR_MECHANISM_INVALID);

    const auto calls = directory().recordedCalls(kToken);
    // The four are the C_DigestInit calls made with the log empty at the start: one accepted and
    // three refused. The C_Digest calls are not among them.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].function, "C_DigestInit");
    EXPECT_EQ(calls[0].mechanism, VendorAbi::kMechStreebog512);
    EXPECT_EQ(calls[2].parameter, data);
    EXPECT_EQ(calls[3].mechanism, CKM_SHA256);
}

TEST_F(GostTokenFixture, TwoTokensDisagreeWhenOneTampersWithDigests)
{
    LibraryConfig library = Presets::belmoLibrary();
    library.slots.push_back({1, "Test reader 1"});
    // The second slot and its token must be set up while the library is finalised; the sessions
    // are opened after it starts again.
    finalize();
    directory().setLibrary(library);
    TokenState other = Presets::jacartaGost();
    other.tamperDigests = true;
    directory().addToken("other", other);
    directory().insert(1, "other");
    initialize();
    const CK_SESSION_HANDLE first = openSession(0);
    const CK_SESSION_HANDLE second = openSession(1);

    const Bytes data = Attr::text("the same data for both");
    // digest() works on session_, so changing this member chooses which token computes.
    session_ = first;
    const Bytes honest = digest(VendorAbi::kMechStreebog256, data);
    session_ = second;
    const Bytes tampered = digest(VendorAbi::kMechStreebog256, data);
    ASSERT_EQ(tampered.size(), honest.size());
    EXPECT_NE(tampered, honest);
    // The tampered digest keeps its length and differs in the first byte alone, so a comparison
    // that skipped that byte would miss it.
    EXPECT_TRUE(std::equal(honest.begin() + 1, honest.end(), tampered.begin() + 1));
    // Switched off, the token agrees again.
    directory().updateToken("other", [](TokenState& token) { token.tamperDigests = false; });
    // The change reaches the session that is already open on the second token, with no restart in
    // between.
    EXPECT_EQ(digest(VendorAbi::kMechStreebog256, data), honest);
}

} // namespace
} // namespace TestToken
