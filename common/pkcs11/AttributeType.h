// Attribute type numbers and the enumerations of attribute values.
#pragma once

#include "pkcs11/Cryptoki.h"

namespace vondrel::pkcs11 {

// Gives the numbers of the Cryptoki interface and of one maker's extensions as scoped
// enumerations, so types and values cannot be mixed without a cast. Each rests on CK_ULONG, which
// lets a module write a value in place and lets an unnamed number pass through a cast unchanged.
// AttributeType is also the key of AttributeMap, so its numeric order is the order of the entries
// in a template. Naming a type here does not give it a class: that takes a row in the attribute
// table.
enum class AttributeType : CK_ULONG {
    class_ = CKA_CLASS,
    token = CKA_TOKEN,
    private_ = CKA_PRIVATE,
    label = CKA_LABEL,
    application = CKA_APPLICATION,
    value = CKA_VALUE,
    objectId = CKA_OBJECT_ID,
    certificateType = CKA_CERTIFICATE_TYPE,
    issuer = CKA_ISSUER,
    serialNumber = CKA_SERIAL_NUMBER,
    acIssuer = CKA_AC_ISSUER,
    owner = CKA_OWNER,
    attrTypes = CKA_ATTR_TYPES,
    trusted = CKA_TRUSTED,
    certificateCategory = CKA_CERTIFICATE_CATEGORY,
    javaMidpSecurityDomain = CKA_JAVA_MIDP_SECURITY_DOMAIN,
    url = CKA_URL,
    hashOfSubjectPublicKey = CKA_HASH_OF_SUBJECT_PUBLIC_KEY,
    hashOfIssuerPublicKey = CKA_HASH_OF_ISSUER_PUBLIC_KEY,
    checkValue = CKA_CHECK_VALUE,
    keyType = CKA_KEY_TYPE,
    subject = CKA_SUBJECT,
    id = CKA_ID,
    sensitive = CKA_SENSITIVE,
    encrypt = CKA_ENCRYPT,
    decrypt = CKA_DECRYPT,
    wrap = CKA_WRAP,
    unwrap = CKA_UNWRAP,
    sign = CKA_SIGN,
    signRecover = CKA_SIGN_RECOVER,
    verify = CKA_VERIFY,
    verifyRecover = CKA_VERIFY_RECOVER,
    derive = CKA_DERIVE,
    // The table holds both dates as text. A Cryptoki date is eight characters, year, month and
    // day, and an unset one may have length 0, which a fixed-size class would refuse.
    startDate = CKA_START_DATE,
    endDate = CKA_END_DATE,
    modulus = CKA_MODULUS,
    modulusBits = CKA_MODULUS_BITS,
    publicExponent = CKA_PUBLIC_EXPONENT,
    privateExponent = CKA_PRIVATE_EXPONENT,
    prime_1 = CKA_PRIME_1,
    prime_2 = CKA_PRIME_2,
    exponent_1 = CKA_EXPONENT_1,
    exponent_2 = CKA_EXPONENT_2,
    coefficient = CKA_COEFFICIENT,
    prime = CKA_PRIME,
    subprime = CKA_SUBPRIME,
    base = CKA_BASE,
    primeBits = CKA_PRIME_BITS,
    subprimeBits = CKA_SUB_PRIME_BITS,
    // Same number as subprimeBits, so the two compare equal and a switch can have a case for only
    // one of them.
    subPrimeBits = CKA_SUB_PRIME_BITS,
    valueBits = CKA_VALUE_BITS,
    valueLen = CKA_VALUE_LEN,
    extractable = CKA_EXTRACTABLE,
    local = CKA_LOCAL,
    neverExtractable = CKA_NEVER_EXTRACTABLE,
    alwaysSensitive = CKA_ALWAYS_SENSITIVE,
    keyGenMechanism = CKA_KEY_GEN_MECHANISM,
    modifiable = CKA_MODIFIABLE,
    // Cryptoki gives this and ecParams the same number. The table lists ecParams alone; a row for
    // both would repeat a case in the factory.
    ecdsaParams = CKA_ECDSA_PARAMS,
    ecParams = CKA_EC_PARAMS,
    ecPoint = CKA_EC_POINT,
    secondaryAuth = CKA_SECONDARY_AUTH,
    authPinFlags = CKA_AUTH_PIN_FLAGS,
    alwaysAuthenticate = CKA_ALWAYS_AUTHENTICATE,
    wrapWithTrusted = CKA_WRAP_WITH_TRUSTED,
    // The value is itself an array of CK_ATTRIBUTE entries. Neither template type has a row in the
    // table, so makeAttribute throws for them.
    wrapTemplate = CKA_WRAP_TEMPLATE,
    unwrapTemplate = CKA_UNWRAP_TEMPLATE,
    otpFormat = CKA_OTP_FORMAT,
    otpLength = CKA_OTP_LENGTH,
    otpTimeInterval = CKA_OTP_TIME_INTERVAL,
    otpUserFriendlyMode = CKA_OTP_USER_FRIENDLY_MODE,
    otpChallengeRequirement = CKA_OTP_CHALLENGE_REQUIREMENT,
    otpTimeRequirement = CKA_OTP_TIME_REQUIREMENT,
    otpCounterRequirement = CKA_OTP_COUNTER_REQUIREMENT,
    otpPinRequirement = CKA_OTP_PIN_REQUIREMENT,
    otpCounter = CKA_OTP_COUNTER,
    otpTime = CKA_OTP_TIME,
    otpUserIdentifier = CKA_OTP_USER_IDENTIFIER,
    otpServiceIdentifier = CKA_OTP_SERVICE_IDENTIFIER,
    otpServiceLogo = CKA_OTP_SERVICE_LOGO,
    otpServiceLogoType = CKA_OTP_SERVICE_LOGO_TYPE,
    hwFeatureType = CKA_HW_FEATURE_TYPE,
    resetOnInit = CKA_RESET_ON_INIT,
    hasReset = CKA_HAS_RESET,
    pixel_X = CKA_PIXEL_X,
    pixel_Y = CKA_PIXEL_Y,
    resolution = CKA_RESOLUTION,
    charRows = CKA_CHAR_ROWS,
    charColumns = CKA_CHAR_COLUMNS,
    color = CKA_COLOR,
    bitsPerPixel = CKA_BITS_PER_PIXEL,
    charSets = CKA_CHAR_SETS,
    encodingMethods = CKA_ENCODING_METHODS,
    mimeTypes = CKA_MIME_TYPES,
    mechanismType = CKA_MECHANISM_TYPE,
    requiredCmsAttributes = CKA_REQUIRED_CMS_ATTRIBUTES,
    defaultCmsAttributes = CKA_DEFAULT_CMS_ATTRIBUTES,
    supportedCmsAttributes = CKA_SUPPORTED_CMS_ATTRIBUTES,
    allowedMechanisms = CKA_ALLOWED_MECHANISMS,
    gost3410Params = CKA_GOSTR3410_PARAMS,
    gost3411Params = CKA_GOSTR3411_PARAMS,

    // The maker's vendor attributes.
    vendorBelmoCspContainerId = 0x80000009UL,
    vendorCurrentTokenInterface = 0x80003003UL,
    vendorSupportedTokenInterface = 0x80003004UL,
    vendorModelName = 0x80003010UL,
    // This and the history depth are one-byte numbers in the table, unlike modulusBits: an entry
    // with the length of a CK_ULONG is refused.
    vendorPinPolicyMinLength = 0x80003203UL,
    vendorPinPolicyHistoryDepth = 0x80003204UL,
    vendorPinPolicyAllowDefaultPinUsage = 0x80003205UL,
    vendorPinPolicyDigitRequired = 0x80003206UL,
    vendorPinPolicyUppercaseRequired = 0x80003207UL,
    vendorPinPolicyLowercaseRequired = 0x80003208UL,
    vendorPinPolicySpecCharRequired = 0x80003209UL,
    vendorPinPolicyDiffCharsRequired = 0x8000320AUL,
    vendorSupportCommonStorageTechnologies = 0x8000800DUL,
    vendorSupportAdditionalStoragesCount = 0x8000800EUL,
};

// Values read from a token may be any number, named here or not.

enum class ObjectClass : CK_ULONG {
    // Cryptoki's number for this class is 0, which is also the value of a blank receiving
    // attribute. Before a module has filled it, the attribute therefore reads as a data object.
    data = CKO_DATA,
    cert = CKO_CERTIFICATE,
    publicKey = CKO_PUBLIC_KEY,
    privateKey = CKO_PRIVATE_KEY,
    secretKey = CKO_SECRET_KEY,
    hwFeature = CKO_HW_FEATURE,
    domainParameters = CKO_DOMAIN_PARAMETERS,
    mechanism = CKO_MECHANISM,
};

enum class CertificateType : CK_ULONG {
    // Zero again, so a blank certificateType attribute is not distinguishable from an X.509 one by
    // its value.
    x509 = CKC_X_509,
    x509AttrCert = CKC_X_509_ATTR_CERT,
    wtls = CKC_WTLS,
};

enum class CertificateCategory : CK_ULONG {
    // Zero means unspecified, so a category that was never filled in looks the same as one the
    // token reports as unspecified.
    unspecified = 0,
    tokenUser = 1,
    authority = 2,
    otherEntity = 3,
};

enum class KeyType : CK_ULONG {
    // Also zero in Cryptoki: a blank keyType attribute reads as RSA until the module writes it, so
    // the result of the read has to be checked first.
    rsa = CKK_RSA,
    ec = CKK_EC,
    gostr3410 = CKK_GOSTR3410,
    gost28147 = CKK_GOST28147,
    // A value apart from gostr3410, so code meant for both kinds of key has to test for both.
    gostr3410_512 = 0xD4321003UL, // vendor-defined
};

enum class HwFeatureType : CK_ULONG {
    // Cryptoki numbers these features from 1, so the zero of a blank hwFeatureType attribute
    // matches no name here.
    monotonicCounter = CKH_MONOTONIC_COUNTER,
    clock = CKH_CLOCK,
    uesrInterface = CKH_USER_INTERFACE,
    // The maker's hardware features.
    vendorTokenInfo = 0x80000001UL,
    vendorEmitentKey = 0x80000002UL,
    vendorSecureCounter = 0x80000003UL,
    vendorNdefTag = 0x80000004UL,
    vendorRng = 0x80000005UL,
    vendorPinPolicy = 0x80000006UL,
};

// Interfaces of the maker's tokens: the value of both the current and the
// supported interface attribute (the latter a bit set).
enum class VendorCurrentTokenInterface : CK_ULONG {
    // One bit each, so a set is their bitwise or: Usb with NfcTypeA is 0x1 | 0x80 = 0x81, a value
    // without a name of its own. The enumeration is scoped, so combining or testing bits needs
    // casts to CK_ULONG.
    vendorInterfaceTypeUsb = 0x1,
    vendorInterfaceTypeBt = 0x2,
    vendorInterfaceTypeUart = 0x4,
    vendorInterfaceTypeIso = 0x8,
    vendorInterfaceTypeNfcTypeB = 0x20,
    vendorInterfaceTypeSpi = 0x40,
    vendorInterfaceTypeNfcTypeA = 0x80,
    // Every bit is set, so a bit test for any interface succeeds on it. Compare with this value
    // before testing single bits.
    vendorInterfaceTypeUnknown = ~0UL,
};

} // namespace vondrel::pkcs11
