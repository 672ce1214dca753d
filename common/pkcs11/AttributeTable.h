// The attribute types that have a typed class, and which class each has.
// FLAG(type), NUMBER(type, value type), ENUM(type, enumeration), TEXT(type),
// BYTES(type). The factory and TypedAttribute both come from this one list.
#pragma once

// Expands one of five caller-supplied macros for each row, so every user turns the same list into
// its own code; the factory makes case labels of it. The kind of row decides the lengths the
// factory accepts: flags, numbers and enumerations take exactly the size of their value type, text
// and bytes take what the entry asks for. A row's first argument must be an enumerator of
// AttributeType, and its number may appear only once, or the factory's switch would hold a
// duplicate case. Each line but the last needs its closing backslash. For a type without a row,
// makeAttribute throws.
#define VONDREL_PKCS11_TYPED_ATTRIBUTES(FLAG, NUMBER, ENUM, TEXT, BYTES) \
    ENUM(class_, ObjectClass)                                             \
    FLAG(token)                                                           \
    FLAG(private_)                                                        \
    TEXT(label)                                                           \
    TEXT(application)                                                     \
    BYTES(value)                                                          \
    BYTES(objectId)                                                       \
    ENUM(certificateType, CertificateType)                                \
    BYTES(issuer)                                                         \
    BYTES(serialNumber)                                                   \
    FLAG(trusted)                                                         \
    ENUM(certificateCategory, CertificateCategory)                        \
    BYTES(hashOfSubjectPublicKey)                                         \
    BYTES(hashOfIssuerPublicKey)                                          \
    BYTES(checkValue)                                                     \
    ENUM(keyType, KeyType)                                                \
    BYTES(subject)                                                        \
    BYTES(id)                                                             \
    FLAG(sensitive)                                                       \
    FLAG(encrypt)                                                         \
    FLAG(decrypt)                                                         \
    FLAG(wrap)                                                            \
    FLAG(unwrap)                                                          \
    FLAG(sign)                                                            \
    FLAG(signRecover)                                                     \
    FLAG(verify)                                                          \
    FLAG(verifyRecover)                                                   \
    FLAG(derive)                                                          \
    TEXT(startDate)                                                       \
    TEXT(endDate)                                                         \
    BYTES(modulus)                                                        \
    NUMBER(modulusBits, unsigned long)                                    \
    BYTES(publicExponent)                                                 \
    BYTES(privateExponent)                                                \
    BYTES(prime_1)                                                        \
    BYTES(prime_2)                                                        \
    BYTES(exponent_1)                                                     \
    BYTES(exponent_2)                                                     \
    BYTES(coefficient)                                                    \
    FLAG(extractable)                                                     \
    FLAG(local)                                                           \
    FLAG(neverExtractable)                                                \
    FLAG(alwaysSensitive)                                                 \
    FLAG(modifiable)                                                      \
    BYTES(ecParams)                                                       \
    BYTES(ecPoint)                                                        \
    FLAG(alwaysAuthenticate)                                              \
    BYTES(gost3410Params)                                                 \
    BYTES(gost3411Params)                                                 \
    ENUM(hwFeatureType, HwFeatureType)                                    \
    NUMBER(vendorBelmoCspContainerId, unsigned long)                      \
    ENUM(vendorCurrentTokenInterface, VendorCurrentTokenInterface)        \
    ENUM(vendorSupportedTokenInterface, VendorCurrentTokenInterface)      \
    TEXT(vendorModelName)                                                 \
    NUMBER(vendorPinPolicyMinLength, unsigned char)                       \
    NUMBER(vendorPinPolicyHistoryDepth, unsigned char)                    \
    FLAG(vendorPinPolicyAllowDefaultPinUsage)                             \
    FLAG(vendorPinPolicyDigitRequired)                                    \
    FLAG(vendorPinPolicyUppercaseRequired)                                \
    FLAG(vendorPinPolicyLowercaseRequired)                                \
    FLAG(vendorPinPolicySpecCharRequired)                                 \
    FLAG(vendorPinPolicyDiffCharsRequired)                                \
    FLAG(vendorSupportCommonStorageTechnologies)                          \
    NUMBER(vendorSupportAdditionalStoragesCount, unsigned long)
