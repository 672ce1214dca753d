// The parameter-set table row by row: each set is found by its NID, its
// short name and its OID's DER, and the group built for it is the curve
// libgcrypt, an independent implementation, knows by the set's name.
#include "EngineTestSupport.h"
#include "gostkeys/GostParamsetTable.h"
#include "gostkeys/GostParamsets.h"
#include "base/OsslPtr.h"

#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace enginetest {
namespace {

using namespace vdengine;

// libgcrypt's names of the sets; its exchange and TC26 256-bit B to D names
// are aliases of the CryptoPro curves, as in the standards.
const std::map<int, const char*> kGcryptCurves = {
    {NID_id_GostR3410_2001_CryptoPro_A_ParamSet, "GOST2001-CryptoPro-A"},
    {NID_id_GostR3410_2001_CryptoPro_B_ParamSet, "GOST2001-CryptoPro-B"},
    {NID_id_GostR3410_2001_CryptoPro_C_ParamSet, "GOST2001-CryptoPro-C"},
    {NID_id_GostR3410_2001_CryptoPro_XchA_ParamSet, "GOST2001-CryptoPro-XchA"},
    {NID_id_GostR3410_2001_CryptoPro_XchB_ParamSet, "GOST2001-CryptoPro-XchB"},
    {NID_id_tc26_gost_3410_2012_256_paramSetA, "GOST2012-256-A"},
    {NID_id_tc26_gost_3410_2012_256_paramSetB, "GOST2012-256-tc26-B"},
    {NID_id_tc26_gost_3410_2012_256_paramSetC, "GOST2012-256-tc26-C"},
    {NID_id_tc26_gost_3410_2012_256_paramSetD, "GOST2012-256-tc26-D"},
    {NID_id_tc26_gost_3410_2012_512_paramSetA, "GOST2012-512-tc26-A"},
    {NID_id_tc26_gost_3410_2012_512_paramSetB, "GOST2012-512-tc26-B"},
    {NID_id_tc26_gost_3410_2012_512_paramSetC, "GOST2012-512-tc26-C"},
};

// gcry_sexp_t is already a pointer to gcry_sexp, so the unique_ptr below is declared on the
// structure itself and released by libgcrypt's own function.
struct SexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using SexpPtr = std::unique_ptr<gcry_sexp, SexpDeleter>;

// Big-endian without leading zeros, as both libraries' numbers compare.
Bytes trimmed(Bytes number)
{
    // Stops at the first byte that is not zero, so 00 00 05 becomes 05 and zero becomes an empty
    // vector.
    number.erase(number.begin(), std::find_if(number.begin(), number.end(), [](unsigned char b) { return b != 0; }));
    return number;
}

Bytes bytesOf(const BIGNUM* number)
{
    // BN_num_bytes gives the exact size that BN_bn2bin writes, and 0 for the number zero.
    Bytes out(static_cast<size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, out.data());
    return trimmed(out);
}

Bytes gcryptBytes(gcry_sexp_t curve, const char* name)
{
    // Finds the sublist that starts with the name; element 0 is the name and element 1 the value.
    // The data points into the token, so it is copied before the token is released on return.
    SexpPtr token(gcry_sexp_find_token(curve, name, 0));
    size_t length = 0;
    const char* data = token != nullptr ? gcry_sexp_nth_data(token.get(), 1, &length) : nullptr;
    return data != nullptr ? trimmed(Bytes(data, data + length)) : Bytes{};
}

std::string nameOf(int nid)
{
    return OBJ_nid2sn(nid);
}

// Compares addresses and not contents: each lookup has to give the very row of the table. Two rows
// sharing a NID, or a letter within one key type, would fail here.
TEST(GostParamsetTable, EveryRowIsFoundByItsNidShortNameAndOid)
{
    ASSERT_FALSE(vd_eng_gost_paramsets().empty());
    for (const GostParamset& row : vd_eng_gost_paramsets()) {
        SCOPED_TRACE(nameOf(row.nid));
        EXPECT_EQ(vd_eng_gost_paramset(row.nid), &row);
        EXPECT_EQ(vd_eng_find_gost_paramset(row.keyType, row.nid), &row);
        EXPECT_EQ(vd_eng_gost_paramset_by_letter(row.keyType, row.letter), &row);
        const ASN1_OBJECT* oid = OBJ_nid2obj(row.nid);
        unsigned char* der = nullptr;
        // With a null pointer i2d allocates the buffer, which is freed at the end of the pass.
        const int length = i2d_ASN1_OBJECT(oid, &der);
        ASSERT_GT(length, 0);
        EXPECT_EQ(vd_eng_gost_paramset_by_der(der, static_cast<size_t>(length)), &row);
        // The same bytes cut by one must find nothing, so the lookup may not accept a mere prefix.
        EXPECT_EQ(vd_eng_gost_paramset_by_der(der, static_cast<size_t>(length) - 1), nullptr);
        OPENSSL_free(der);
    }
}

// Builds each group through the engine and compares its field, coefficients, order, base point and
// cofactor with libgcrypt's. Both sides are brought to trimmed big-endian bytes first.
TEST(GostParamsetTable, EachSetsGroupIsTheCurveLibgcryptNamesForIt)
{
    // libgcrypt needs this call before others, as it initializes the library.
    gcry_check_version(nullptr);
    for (const GostParamset& row : vd_eng_gost_paramsets()) {
        SCOPED_TRACE(nameOf(row.nid));
        const auto named = kGcryptCurves.find(row.nid);
        // A new row without an entry in the map fails here instead of being skipped.
        ASSERT_NE(named, kGcryptCurves.end()) << "a set without its cross-check here";
        SexpPtr curve(gcry_pk_get_param(GCRY_PK_ECC, named->second));
        ASSERT_NE(curve, nullptr) << named->second;

        EcKeyPtr key(EC_KEY_new());
        ASSERT_EQ(vd_eng_fill_gost_ec_params(key.get(), row.nid), 1) << drainErrors();
        const EC_GROUP* group = EC_KEY_get0_group(key.get());
        EXPECT_EQ(EC_GROUP_get_curve_name(group), row.nid);
        BignumPtr p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
        ASSERT_EQ(EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), nullptr), 1);
        ASSERT_EQ(EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x.get(), y.get(), nullptr),
                  1);
        EXPECT_EQ(bytesOf(p.get()), gcryptBytes(curve.get(), "p"));
        EXPECT_EQ(bytesOf(a.get()), gcryptBytes(curve.get(), "a"));
        EXPECT_EQ(bytesOf(b.get()), gcryptBytes(curve.get(), "b"));
        EXPECT_EQ(bytesOf(EC_GROUP_get0_order(group)), gcryptBytes(curve.get(), "n"));

        // The base point as 04 || x || y, each of the field's length.
        const Bytes g = gcryptBytes(curve.get(), "g");
        // For a 256-bit curve g has 65 bytes and half is 32. An even size fails the next check: 64
        // gives 31, and 2 * 31 + 1 is 63. So does an empty g, where the subtraction wraps round,
        // and g[0] is not read.
        const size_t half = (g.size() - 1) / 2;
        ASSERT_EQ(g.size(), 2 * half + 1);
        EXPECT_EQ(g[0], 0x04);
        // Trimmed again because a coordinate keeps its leading zeros inside g, while the BIGNUM
        // side has none.
        EXPECT_EQ(bytesOf(x.get()), trimmed(Bytes(g.begin() + 1, g.begin() + 1 + long(half))));
        EXPECT_EQ(bytesOf(y.get()), trimmed(Bytes(g.begin() + 1 + long(half), g.end())));
        EXPECT_EQ(vd_eng_gost_public_key_length(row.nid), 2 * half);

        SexpPtr cofactor(gcry_sexp_find_token(curve.get(), "h", 0));
        ASSERT_NE(cofactor, nullptr);
        // libgcrypt returns the cofactor as an allocated decimal string, to be released with
        // gcry_free. The check before that is an EXPECT, so a mismatch does not skip the release.
        char* h = gcry_sexp_nth_string(cofactor.get(), 1);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(group), std::strtoul(h, nullptr, 10))) << h;
        gcry_free(h);
    }
}

} // namespace
} // namespace enginetest
