// The kind of a key and the public values by which a certificate finds its
// key pair on a token: GOST public keys as a token keeps them in CKA_VALUE
// (certtool's coordinates, little-endian, X then Y), RSA parameters as the
// openssl command prints them.
#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CertificateFixtures.h"
#include "EngineKeys.h"
#include "EngineTestSupport.h"
#include "Shell.h"
#include "TempDir.h"
#include "token/OpensslOwners.h"
#include "token/PublicKeyValues.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using KestrixTest::gostKey;
using KestrixTest::p256Key;

// Gives null when the file can't be opened or holds no readable private key, so callers assert on
// the result before using it.
EvpPkeyOwner readKeyFile(const std::string& path)
{
    const BioOwner file(BIO_new_file(path.c_str(), "r"));
    return EvpPkeyOwner(file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The hex lines under "<label>:" in certtool's key description, as bytes,
// left-padded to the coordinate's size: certtool drops leading zero bytes.
Bytes certtoolNumber(const std::string& description, const std::string& label, std::size_t size)
{
    // Reads up to the label's line, then collects the lines below it. If the label isn't there,
    // the stream is used up and the result is size zero bytes.
    std::istringstream lines(description);
    std::string line;
    // The condition does all the work. The whole line must match, so a short label such as "x"
    // isn't found inside another line.
    while (std::getline(lines, line) && line != label + ":") {
    }
    Bytes bytes;
    // The number's lines start with a tab, so a blank line or the next label ends it.
    while (std::getline(lines, line) && line.size() > 1 && line[0] == '\t') {
        std::istringstream octets(line.substr(1));
        std::string octet;
        while (std::getline(octets, octet, ':')) {
            // std::stoul throws on an empty string, so an empty piece between colons is passed
            // over.
            if (!octet.empty()) {
                bytes.push_back(static_cast<std::uint8_t>(std::stoul(octet, nullptr, 16)));
            }
        }
    }
    // The number is big-endian, so zeros go in front: 31 bytes for a size of 32 get one 00 before
    // them. A longer number is left as it is and fails the caller's size check.
    if (bytes.size() < size) {
        bytes.insert(bytes.begin(), size - bytes.size(), 0);
    }
    return bytes;
}

// Returns the text of the OpensslError raised, or an empty text when the call succeeds, which then
// fails the caller's comparison. Exceptions of other types pass through.
std::string opensslError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const OpensslError& error) {
        return error.what();
    }
    return {};
}

struct GostKeyCase {
    const char* name;
    const char* keyType;
    const char* curve;
    // In bytes: 32 for a 256-bit key and 64 for a 512-bit one.
    std::size_t coordinateSize;
};

void PrintTo(const GostKeyCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class GostPublicKeyValue : public ::testing::TestWithParam<GostKeyCase> {};

// Compares two independent readings of one key file, certtool's printed coordinates and
// publicKeyValue() on the key loaded by OpenSSL.
TEST_P(GostPublicKeyValue, IsTheTokensValueOfTheKey)
{
    const GostKeyCase& testCase = GetParam();
    const KestrixTest::TempDir dir;
    const std::string keyFile = (dir / "key.pem").string();
    KestrixTest::setUpShell(std::string("certtool --generate-privkey --key-type ") + testCase.keyType + " --curve "
                            + testCase.curve + " --outfile " + keyFile);
    const KestrixTest::ShellResult description = KestrixTest::shell("certtool -k --infile " + keyFile + " 2>/dev/null");
    ASSERT_EQ(description.status, 0);
    Bytes x = certtoolNumber(description.output, "x", testCase.coordinateSize);
    Bytes y = certtoolNumber(description.output, "y", testCase.coordinateSize);
    ASSERT_EQ(x.size(), testCase.coordinateSize);
    ASSERT_EQ(y.size(), testCase.coordinateSize);
    // Reversed after the padding, so the added zeros end up last: 00 12 34 becomes 34 12 00. Each
    // coordinate is turned on its own, since reversing the joined bytes would also swap X and Y.
    std::reverse(x.begin(), x.end());
    std::reverse(y.begin(), y.end());
    Bytes expected = x;
    expected.insert(expected.end(), y.begin(), y.end());

    const EvpPkeyOwner key = readKeyFile(keyFile);
    ASSERT_NE(key, nullptr) << enginetest::drainErrors();
    const Bytes value = publicKeyValue(key.get());
    EXPECT_EQ(value.size(), 2 * testCase.coordinateSize);
    EXPECT_EQ(value, expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GostPublicKeyValue,
                         ::testing::Values(GostKeyCase{"Gost256", "gost12-256", "TC26-256-B", 32},
                                           GostKeyCase{"Gost512", "gost12-512", "TC26-512-A", 64}),
                         [](const ::testing::TestParamInfo<GostKeyCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// Bytes that are no OCTET STRING (an EC point, 04 || X || Y) whose second
// byte claims a header longer than the 65 bytes: an error, not a read past
// their end.
TEST(PublicKeyValue, RefusesAHeaderLongerThanTheKeyBytes)
{
    // The key is random and about one in four has a first X byte of at least 0xC0, so 200 attempts
    // without one are practically impossible.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const EvpPkeyOwner key(p256Key());
        ASSERT_NE(key, nullptr);
        // One byte for the 04 mark and 32 for each of the two coordinates.
        unsigned char point[65];
        std::size_t length = 0;
        ASSERT_EQ(EVP_PKEY_get_octet_string_param(key.get(), "pub", point, sizeof point, &length), 1);
        // Read as a DER length, 0xC0 announces 0x40 = 64 further length bytes, so the header takes
        // 2 + 64 = 66 bytes, one more than there are. With 0xBF it would take 2 + 63 = 65 and
        // still fit.
        if (point[1] >= 0xC0) {
            EXPECT_EQ(opensslError([&key] { publicKeyValue(key.get()); }), "Can't get pubkey value");
            return;
        }
    }
    FAIL() << "no key with a large first coordinate byte";
}

struct KeyKindCase {
    const char* name;
    // A function and not a key, so the key is made inside the test, where a failure can be
    // asserted on and reported.
    std::function<EvpPkeyOwner()> make;
    bool rsa;
    bool gost;
};

void PrintTo(const KeyKindCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}



class KeyKind : public ::testing::TestWithParam<KeyKindCase> {};

// Both answers are checked for each key, so a type that is neither, such as the P-256 key, must
// get false twice.
TEST_P(KeyKind, IsTheKeysBaseType)
{
    const KeyKindCase& testCase = GetParam();
    const EvpPkeyOwner key = testCase.make();
    ASSERT_NE(key, nullptr) << enginetest::drainErrors();
    EXPECT_EQ(isRsaKey(key.get()), testCase.rsa);
    EXPECT_EQ(isGostKey(key.get()), testCase.gost);
}

INSTANTIATE_TEST_SUITE_P(
    Types, KeyKind,
    ::testing::Values(
        KeyKindCase{"Rsa", [] { return EvpPkeyOwner(EVP_RSA_gen(2048)); }, true, false},
        KeyKindCase{"Ec", [] { return p256Key(); }, false, false},
        KeyKindCase{"Gost256",
                    [] { return gostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA); },
                    false, true},
        KeyKindCase{"Gost512",
                    [] { return gostKey(NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA); },
                    false, true},
        // The 2001 keys are not the suite's GOST keys.
        KeyKindCase{"Gost2001",
                    [] { return gostKey(NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet); },
                    false, false}),
    [](const ::testing::TestParamInfo<KeyKindCase>& testCase) { return std::string(testCase.param.name); });

TEST(RsaKeyParameter, GivesTheParameterBigEndianWithoutLeadingZeros)
{
    const KestrixTest::TempDir dir;
    const std::string keyFile = (dir / "rsa.pem").string();
    KestrixTest::setUpShell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + keyFile);
    const KestrixTest::ShellResult modulus = KestrixTest::shell("openssl rsa -in " + keyFile + " -noout -modulus");
    ASSERT_EQ(modulus.status, 0);
    ASSERT_EQ(modulus.output.rfind("Modulus=", 0), 0u);
    // Skips the 8 characters of "Modulus=" and takes 512 hex digits, which are the 256 bytes of a
    // 2048-bit modulus. The line break after them is left out.
    const std::string modulusHex = modulus.output.substr(8, 512);
    const EvpPkeyOwner key = readKeyFile(keyFile);
    ASSERT_NE(key, nullptr);

    const Bytes n = rsaKeyParameter(key.get(), "n");
    // The top bit of the modulus is set, so a DER-style sign byte would make this 257.
    ASSERT_EQ(n.size(), 256u);
    EXPECT_EQ(enginetest::toHex(n), boost::algorithm::to_lower_copy(modulusHex));
    // The usual exponent 65537. The zero in the middle must stay, as leading zeros alone are
    // dropped.
    EXPECT_EQ(rsaKeyParameter(key.get(), "e"), (Bytes{0x01, 0x00, 0x01}));

    // An unknown name on an RSA key and an RSA name on a GOST key must fail alike, with an
    // exception and not an empty value.
    EXPECT_EQ(opensslError([&key] { rsaKeyParameter(key.get(), "no such parameter"); }), "Failed while getting BIGNUM");
    const EvpPkeyOwner gost = gostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    EXPECT_EQ(opensslError([&gost] { rsaKeyParameter(gost.get(), "n"); }), "Failed while getting BIGNUM");
}

} // namespace
} // namespace Kestrix
