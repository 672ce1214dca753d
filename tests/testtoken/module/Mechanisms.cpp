/*
 * Holds the table of mechanisms the module can describe and answers questions about it. Small
 * builders fill in the parts that rows of a kind share, and findMechanism() looks rows up by type.
 * What a token offers is a separate matter: its own list, when present, replaces the table's
 * types, so a type can be offered without having a row here. Two further lookups turn PKCS #11
 * hash and mask generation constants into digest names.
 */
#include "testtoken/module/Mechanisms.h"

#include <algorithm>

#include "testtoken/VendorAbi.h"

namespace TestToken {

namespace {

constexpr CK_FLAGS kSignFlags = CKF_HW | CKF_SIGN | CKF_VERIFY;
// Prime field curves, given by name, with uncompressed points; shared by EC signing and EC key
// generation.
constexpr CK_FLAGS kEcFlags = CKF_EC_F_P | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS;
// Smallest key, largest key and flags. The sizes are in bits.
constexpr CK_MECHANISM_INFO kRsaSign{1024, 4096, kSignFlags};
constexpr CK_MECHANISM_INFO kEcSign{256, 521, kSignFlags | kEcFlags};

// A null digest means that the mechanism does no hashing and the caller supplies the input, as
// with CKM_RSA_PKCS; otherwise the module hashes with the named digest first.
MechanismTraits rsaSignature(CK_MECHANISM_TYPE type, SignatureScheme scheme, const char* digest)
{
    return {type, MechanismRole::signature, CKK_RSA, scheme, digest, kRsaSign};
}

MechanismTraits ecdsa(CK_MECHANISM_TYPE type, const char* digest)
{
    return {type, MechanismRole::signature, CKK_EC, SignatureScheme::ecdsa, digest, kEcSign};
}

// Each GOST key type has a single size, so minimum and maximum are equal: 256 bits for
// CKK_GOSTR3410 and 512 for the other type.
MechanismTraits gostSignature(CK_MECHANISM_TYPE type, CK_KEY_TYPE keyType, const char* digest)
{
    const CK_ULONG bits = keyType == CKK_GOSTR3410 ? 256 : 512;
    return {type, MechanismRole::signature, keyType, SignatureScheme::gost, digest, {bits, bits, kSignFlags}};
}

// The base key of a derivation is any GOST key; the code checks the size.
MechanismTraits gostDerivation(CK_MECHANISM_TYPE type)
{
    return {type, MechanismRole::derivation, CKK_GOSTR3410, SignatureScheme::none, nullptr,
            {256, 512, CKF_HW | CKF_DERIVE}};
}

// A digest uses no key, so the key type is a value that matches no real type and both sizes are 0.
MechanismTraits gostDigest(CK_MECHANISM_TYPE type, const char* digest)
{
    return {type, MechanismRole::digest, CK_UNAVAILABLE_INFORMATION, SignatureScheme::none, digest,
            {0, 0, CKF_HW | CKF_DIGEST}};
}

} // namespace

const std::vector<MechanismTraits>& knownMechanisms()
{
    // Built once on first use and constant from then on, which lets findMechanism() hand out
    // pointers into it. The row order is also the order in which a token without its own list
    // reports its mechanisms. The sizes in the RSA generation row are enforced by generateRsa(),
    // and GostSignature compares the name "streebog512" letter by letter, so a change to either
    // alters behaviour elsewhere.
    static const std::vector<MechanismTraits> mechanisms{
        {CKM_RSA_PKCS_KEY_PAIR_GEN, MechanismRole::keyPairGeneration, CKK_RSA, SignatureScheme::none, nullptr,
         {1024, 4096, CKF_HW | CKF_GENERATE_KEY_PAIR}},
        rsaSignature(CKM_RSA_PKCS, SignatureScheme::rsaPkcs1, nullptr),
        rsaSignature(CKM_RSA_X_509, SignatureScheme::rsaRaw, nullptr),
        rsaSignature(CKM_RSA_PKCS_PSS, SignatureScheme::rsaPss, nullptr),
        rsaSignature(CKM_SHA1_RSA_PKCS, SignatureScheme::rsaPkcs1, "SHA1"),
        rsaSignature(CKM_SHA256_RSA_PKCS, SignatureScheme::rsaPkcs1, "SHA256"),
        rsaSignature(CKM_SHA384_RSA_PKCS, SignatureScheme::rsaPkcs1, "SHA384"),
        rsaSignature(CKM_SHA512_RSA_PKCS, SignatureScheme::rsaPkcs1, "SHA512"),
        rsaSignature(CKM_SHA256_RSA_PKCS_PSS, SignatureScheme::rsaPss, "SHA256"),
        rsaSignature(CKM_SHA384_RSA_PKCS_PSS, SignatureScheme::rsaPss, "SHA384"),
        rsaSignature(CKM_SHA512_RSA_PKCS_PSS, SignatureScheme::rsaPss, "SHA512"),
        {CKM_EC_KEY_PAIR_GEN, MechanismRole::keyPairGeneration, CKK_EC, SignatureScheme::none, nullptr,
         {256, 521, CKF_HW | CKF_GENERATE_KEY_PAIR | kEcFlags}},
        ecdsa(CKM_ECDSA, nullptr),
        ecdsa(CKM_ECDSA_SHA1, "SHA1"),
        ecdsa(CKM_ECDSA_SHA224, "SHA224"),
        ecdsa(CKM_ECDSA_SHA256, "SHA256"),
        ecdsa(CKM_ECDSA_SHA384, "SHA384"),
        ecdsa(CKM_ECDSA_SHA512, "SHA512"),
        {CKM_GOSTR3410_KEY_PAIR_GEN, MechanismRole::keyPairGeneration, CKK_GOSTR3410, SignatureScheme::none, nullptr,
         {256, 256, CKF_HW | CKF_GENERATE_KEY_PAIR}},
        {VendorAbi::kMechGostR3410_512KeyPairGen, MechanismRole::keyPairGeneration, VendorAbi::kKeyTypeGostR3410_512,
         SignatureScheme::none, nullptr, {512, 512, CKF_HW | CKF_GENERATE_KEY_PAIR}},
        gostSignature(CKM_GOSTR3410, CKK_GOSTR3410, nullptr),
        gostSignature(VendorAbi::kMechGostR3410_512, VendorAbi::kKeyTypeGostR3410_512, nullptr),
        gostSignature(VendorAbi::kMechGostR3410WithStreebog256, CKK_GOSTR3410, "streebog256"),
        gostSignature(VendorAbi::kMechGostR3410WithStreebog512, VendorAbi::kKeyTypeGostR3410_512, "streebog512"),
        gostDerivation(CKM_GOSTR3410_DERIVE),
        gostDerivation(VendorAbi::kMechGostR3410_12Derive),
        gostDerivation(VendorAbi::kMechGostKeg),
        gostDigest(CKM_GOSTR3411, "gost94"),
        gostDigest(VendorAbi::kMechStreebog256, "streebog256"),
        gostDigest(VendorAbi::kMechStreebog512, "streebog512"),
    };
    return mechanisms;
}

const MechanismTraits* findMechanism(CK_MECHANISM_TYPE type)
{
    const auto& mechanisms = knownMechanisms();
    auto found = std::find_if(mechanisms.begin(), mechanisms.end(),
                              [type](const MechanismTraits& traits) { return traits.type == type; });
    // The pointer refers to the table row itself, so it stays valid as long as the table does and
    // must not be freed. Null means the module has no row for the type, which callers have to
    // handle even for a type the token lists.
    return found == mechanisms.end() ? nullptr : &*found;
}

bool isGostKeyType(CK_KEY_TYPE type)
{
    return type == CKK_GOSTR3410 || type == VendorAbi::kKeyTypeGostR3410_512;
}

std::vector<CK_MECHANISM_TYPE> tokenMechanisms(const TokenState& token)
{
    // The token's list is taken as it stands. It may be empty, which leaves the token without
    // mechanisms, or name types that the table lacks.
    if (token.mechanisms)
        return *token.mechanisms;
    std::vector<CK_MECHANISM_TYPE> types;
    for (const auto& traits : knownMechanisms())
        types.push_back(traits.type);
    return types;
}

bool tokenHasMechanism(const TokenState& token, CK_MECHANISM_TYPE type)
{
    // Goes through tokenMechanisms(), so this test and the reported mechanism list cannot
    // disagree. It builds a fresh list for each call.
    const auto types = tokenMechanisms(token);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Accepts plain hash mechanisms only: CKM_SHA256 gives "SHA256", but a combined one such as
// CKM_SHA256_RSA_PKCS gives null. Callers must check for null before using the name.
const char* digestName(CK_MECHANISM_TYPE digestMechanism)
{
    switch (digestMechanism) {
    case CKM_SHA_1: return "SHA1";
    case CKM_SHA224: return "SHA224";
    case CKM_SHA256: return "SHA256";
    case CKM_SHA384: return "SHA384";
    case CKM_SHA512: return "SHA512";
    default: return nullptr;
    }
}

// Mask generation functions have constants of their own, so digestName() cannot serve here. The
// names match its names: CKG_MGF1_SHA256 also gives "SHA256". An unlisted function gives null.
const char* mgfDigestName(CK_RSA_PKCS_MGF_TYPE mgf)
{
    switch (mgf) {
    case CKG_MGF1_SHA1: return "SHA1";
    case CKG_MGF1_SHA224: return "SHA224";
    case CKG_MGF1_SHA256: return "SHA256";
    case CKG_MGF1_SHA384: return "SHA384";
    case CKG_MGF1_SHA512: return "SHA512";
    default: return nullptr;
    }
}

} // namespace TestToken
