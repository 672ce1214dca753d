// The lying module's side of the contract with its tests: which answers a
// lie replaces, and the control function (resolved with dlsym) that tells
// the module its lies. The module answers honestly for one slot with one
// token holding an EC key pair, two GOST key pairs or an RSA key pair (see
// LyingModule.cpp) wherever no lie applies.
#pragma once

#include <cstddef>

#include "pkcs11/Cryptoki.h"

namespace lying {

// The functions a lie can be told for.
enum class Function : unsigned char {
    initialize,
    finalize,
    getInfo,
    getSlotList,
    getSlotInfo,
    getTokenInfo,
    getMechanismList,
    openSession,
    closeSession,
    getSessionInfo,
    login,
    logout,
    findObjectsInit,
    findObjects,
    findObjectsFinal,
    getAttributeValue,
    signInit,
    sign,
    digestInit,
    digest,
    deriveKey,
    destroyObject,
    decryptInit,
    decrypt,
};
inline constexpr unsigned kFunctions = static_cast<unsigned>(Function::decrypt) + 1;

// What a lie replaces once the call has done its honest work.
enum class Kind : unsigned char {
    // The return value.
    returnValue,
    // The count written back: slots, mechanisms, found handles.
    count,
    // The length written back: of C_GetAttributeValue entries of the
    // target, of C_Sign's signature, C_Decrypt's data or C_Digest's digest.
    length,
    // The bytes the call works from: the slot IDs, mechanisms or found
    // handles (CK_ULONG each), the value of attributes of the target, the
    // signature, decrypted data or digest, the handle C_DeriveKey writes back (a CK_ULONG;
    // the key it made stays on the token), or the leading bytes of the
    // information structure it fills.
    content,
};
inline constexpr unsigned kKinds = static_cast<unsigned>(Kind::content) + 1;

// Lies for C_GetAttributeValue apply to entries of their target type, or
// with this target to every entry (and the other lies to the whole call).
inline constexpr CK_ULONG kAnyAttribute = ~CK_ULONG{0};

// One lie. `call` counts from 1 since the lies were told: the function's
// calls, or for a target type the C_GetAttributeValue calls that ask for
// it (so 2 is the read of the value that follows the length query); 0 lies
// in every call.
struct Answer {
    Function function;
    unsigned call;
    Kind kind;
    CK_ULONG target;
    CK_ULONG value;
    const unsigned char* bytes;
    std::size_t size;
};

// The key pairs the token holds.
enum class Token : unsigned char {
    // An EC P-256 pair: private key 1, public key 2 (ID 01, label "key").
    ec,
    // GOST R 34.10-2012 pairs on the TC26 parameter sets A: 256-bit private
    // key 1 and public key 2 (ID 01), 512-bit private key 3 and public key
    // 4 (ID 02).
    gost,
    // An RSA 2048-bit pair of modulus kRsaModulus and public exponent
    // 65537: private key 1, public key 2 (ID 01, label "key").
    rsa,
};

// Replaces the module's lies (copied) and starts it afresh with the token
// given: not initialised, no sessions, no calls counted, the key pairs as
// they were made and nothing else on the token.
using TellFunction = void (*)(const Answer* lies, std::size_t count, Token token);
inline constexpr const char* kTellSymbol = "lying_module_tell";
// The calls of a function since the lies were told.
using CallsFunction = unsigned (*)(Function function);
inline constexpr const char* kCallsSymbol = "lying_module_calls";

// The honest token: its slot, user PIN, the key pair's ID and label, and
// the bytes of every signature and digest (32 bytes) it gives.
inline constexpr unsigned char kSignatureByte = 0x5a;
inline constexpr unsigned char kDigestByte = 0x3c;
inline constexpr CK_SLOT_ID kSlot = 3;
inline constexpr const char* kUserPin = "1234";
inline constexpr unsigned char kKeyId = 0x01;
inline constexpr const char* kKeyLabel = "key";
inline constexpr const char* kTokenLabel = "Lying token";
inline constexpr const char* kTokenSerial = "0000000A";
inline constexpr CK_OBJECT_HANDLE kPrivateKey = 1;
inline constexpr CK_OBJECT_HANDLE kPublicKey = 2;
inline constexpr CK_OBJECT_HANDLE kGost512PrivateKey = 3;
inline constexpr CK_OBJECT_HANDLE kGost512PublicKey = 4;
// The vendor's key type of 512-bit GOST keys and its mechanisms: the
// signature, VKO and KEG.
inline constexpr CK_KEY_TYPE kKeyTypeGost512 = 0xD4321003;
inline constexpr CK_MECHANISM_TYPE kMechGost512Sign = 0xD4321006;
inline constexpr CK_MECHANISM_TYPE kMechVko2012 = 0xD4321007;
inline constexpr CK_MECHANISM_TYPE kMechKeg = 0xD4321039;
// The honest signatures: 64 bytes for EC and 256-bit GOST keys, 128 for
// 512-bit ones, the modulus's length for RSA. A derivation leaves a
// session object whose value is this byte: 64 of them for KEG, 32 for the
// other mechanisms.
inline constexpr unsigned char kDerivedByte = 0x6d;

// The RSA key's modulus, big-endian, and its length in bytes. A raw
// (CKM_RSA_X_509) decryption gives that many bytes of kDecryptedByte, a
// PKCS #1 or OAEP one kDecryptedLength of them.
inline constexpr const char* kRsaModulus =
    "A1413E72D72EF3D53CD800754822D65F34EA306FF0F255D8D620E7218482464E"
    "43BCB44C8EDFF250EF59DD0E5AAD6455971722B5CC5750176C28977C97EE3920"
    "57A4967604A2427B76472893E58566A459439A8AB62CE1FF1F161BF87CE0FE93"
    "1A4F2D7E5E022EDAB5BFDC8E65B392863915F100A54FE1D10C2C965BDC19FD0A"
    "AD4D82FB79D877D97D6D89285087CC7D4EF3B588300CCCA63553DE0D4504B48F"
    "8A3ADC2B95F38AB56CE243B5457BE698ADE848F150A7C9F13F08DCEE6FE878BC"
    "00A66CB6038E63144DF2A850D189B34333751EB57749A6DB80F1BCE39AB12A7E"
    "C55E3AA906AB5303B3A9892A53E681588FCD221F11E6CE5C4D04D9E536D624A7";
inline constexpr std::size_t kRsaModulusLength = 256;
inline constexpr unsigned char kDecryptedByte = 0x2e;
inline constexpr std::size_t kDecryptedLength = 32;

} // namespace lying
