// The lying module's side of the contract with its tests: which answers a
// lie replaces, and the control function (resolved with dlsym) that tells
// the module its lies. The module answers honestly for one slot with one
// token holding an EC key pair (see LyingModule.cpp) wherever no lie
// applies.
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
};
inline constexpr unsigned kFunctions = static_cast<unsigned>(Function::digest) + 1;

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
    // signature or digest, or the leading bytes of the information
    // structure it fills.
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

// Replaces the module's lies (copied) and starts it afresh: not
// initialised, no sessions, no calls counted.
using TellFunction = void (*)(const Answer* lies, std::size_t count);
inline constexpr const char* kTellSymbol = "lying_module_tell";

// The honest token: its slot, user PIN, the key pair's ID and label, and
// what it answers for any signature (64 bytes) and digest (32) asked.
inline constexpr unsigned char kSignatureByte = 0x5a;
inline constexpr unsigned char kDigestByte = 0x3c;
inline constexpr CK_SLOT_ID kSlot = 3;
inline constexpr const char* kUserPin = "1234";
inline constexpr unsigned char kKeyId = 0x01;
inline constexpr const char* kKeyLabel = "key";
inline constexpr const char* kTokenLabel = "Lying token";
inline constexpr const char* kTokenSerial = "0000000A";

} // namespace lying
