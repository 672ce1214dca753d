// Everything the test module keeps on disk: the library's identity and slots,
// each token's identity, PINs and objects, the fault settings. The module and
// the control API both read and write these through StateJson.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pkcs11/Cryptoki.h"

#include "testtoken/state/Attributes.h"

namespace TestToken {

struct SlotConfig {
    CK_SLOT_ID id = 0;
    std::string description;
};

// What C_GetInfo answers, and the slots the library has.
struct LibraryConfig {
    std::string manufacturer = "Kestrix test";
    std::string description = "Kestrix test token module";
    CK_VERSION libraryVersion{1, 0};
    CK_VERSION cryptokiVersion{2, 40};
    // Not CKR_OK: C_GetInfo fails with this value.
    CK_RV getInfoResult = CKR_OK;
    std::vector<SlotConfig> slots{{0, "Kestrix test slot 0"}};
};

// One PIN with its retry counter. The PIN itself is kept only as a salted hash.
struct PinState {
    std::string hash;
    CK_ULONG maxRetries = 10;
    CK_ULONG failedAttempts = 0;
    bool initialized = true;
    bool toBeChanged = false;
    // Hashes of earlier PINs, newest first, for the PIN policy's history.
    std::vector<std::string> history;

    static PinState withPin(const std::string& pin, CK_ULONG maxRetries = 10);
    CK_ULONG retriesLeft() const { return failedAttempts >= maxRetries ? 0 : maxRetries - failedAttempts; }
    bool locked() const { return retriesLeft() == 0; }
};

struct StoredObject {
    CK_OBJECT_HANDLE handle = 0;
    AttributeValues attributes;
    // The private key, never shown as an attribute: DER (PKCS#8) for RSA and
    // EC keys, the little-endian scalar for GOST keys.
    Bytes privateKey;
};

struct TokenState {
    std::string label = "Kestrix test token";
    std::string manufacturer = "Kestrix test";
    std::string model = "Test token";
    std::string serial = "0000000000000001";
    CK_VERSION hardwareVersion{1, 0};
    CK_VERSION firmwareVersion{1, 0};
    CK_ULONG minPinLength = 4;
    CK_ULONG maxPinLength = 32;
    // Word 26 and the flags word of the maker's extended token information.
    CK_ULONG tokenClass = 0;
    CK_ULONG extendedFlags = 0;
    bool writeProtected = false;
    // New PINs of one repeated character or a run of consecutive characters
    // are refused with CKR_PIN_TOO_WEAK.
    bool rejectWeakPins = false;
    // The user's C_SetPIN leaves "to be changed" set: a token that still
    // takes the new PIN for an initial one.
    bool userPinStaysInitial = false;
    // Every digest the token computes comes out with its first byte changed,
    // as from a token that disagrees with the others.
    bool tamperDigests = false;
    // C_GenerateRandom answers the same bytes every time: a broken or
    // rigged generator.
    bool repeatRandom = false;
    // The mechanisms the token lists; all the module knows when not given.
    std::optional<std::vector<CK_MECHANISM_TYPE>> mechanisms;
    PinState user = PinState::withPin("12345678");
    PinState so = PinState::withPin("87654321");
    CK_OBJECT_HANDLE nextHandle = 1;
    std::vector<StoredObject> objects;

    // Adds a token object under a fresh handle and returns the handle.
    CK_OBJECT_HANDLE addObject(AttributeValues attributes, Bytes privateKey = {});
};

// A call that reached the token with a mechanism (C_SignInit, C_DeriveKey,
// C_DigestInit, C_DecryptInit), kept in the token's call log.
struct RecordedCall {
    std::string function;  // "C_SignInit" ...
    CK_MECHANISM_TYPE mechanism = 0;
    // The parameter's bytes as given; for the structures that point to byte
    // strings (CK_GOSTR3410_DERIVE_PARAMS, CK_ECDH1_DERIVE_PARAMS) also those
    // strings, in the order of the structure's fields.
    Bytes parameter;
    std::vector<Bytes> pointedData;
    bool operator==(const RecordedCall&) const = default;
};

// Which token a slot holds; a new insertion of the same token is a new value.
struct Insertion {
    std::string token;
    std::string nonce;
    bool operator==(const Insertion&) const = default;
};

// A token to put into a slot.
struct SlotInsertion {
    CK_SLOT_ID slot = 0;
    std::string token;
};

// A slot emptied once a call has done its work, and how long the call then
// waits before it returns: a change between a caller's call and its next step.
struct SlotRemoval {
    CK_SLOT_ID slot = 0;
    unsigned long pauseMs = 0;
};

// The nth call (counted from 1, from the moment the module first sees this
// setting) of the named function returns rv instead of doing its work, and so
// do the times - 1 calls after it; times 0 means every call from the nth on.
// With an insertion, those calls do not fail: each first puts the token into
// the slot, as a test would between two calls, and then does its work; with
// a removal, they do their work, then empty the slot and wait; with blocks,
// they wait before their work for as long as the setting is there, as a
// module that hangs in a call does.
struct FaultRule {
    std::string id;
    std::string function;
    unsigned long nth = 1;
    CK_RV rv = CKR_GENERAL_ERROR;
    unsigned long times = 1;
    std::optional<SlotInsertion> insertion;
    std::optional<SlotRemoval> removalAfter;
    bool blocks = false;
};

} // namespace TestToken
