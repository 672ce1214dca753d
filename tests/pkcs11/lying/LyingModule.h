// The lying module's side of the contract with its tests: which answers a
// lie replaces, and the control function (resolved with dlsym) that tells
// the module its lies. The module answers honestly for one slot with one
// token holding an EC key pair or two GOST key pairs (see LyingModule.cpp)
// wherever no lie applies.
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
};
inline constexpr unsigned kFunctions = static_cast<unsigned>(Function::destroyObject) + 1;

// What a lie replaces once the call has done its honest work.
enum class Kind : unsigned char {
    // The return value.
    returnValue,
    // The count written back: slots, mechanisms, found handles.
    count,
    // The length written back: of C_GetAttributeValue entries of the
    // target, of C_Sign's signature or C_Digest's digest.
    length,
    // The bytes the call works from: the slot IDs, mechanisms or found
    // handles (CK_ULONG each), the value of attributes of the target, the
    // signature or digest, the handle C_DeriveKey writes back (a CK_ULONG;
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
// 512-bit ones. A derivation leaves a session object whose value is this
// byte: 64 of them for KEG, 32 for the other mechanisms.
inline constexpr unsigned char kDerivedByte = 0x6d;

} // namespace lying
