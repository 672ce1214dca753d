// A PKCS#11 module that lies as it is told. It answers honestly for one
// slot holding one token with an EC P-256 key pair (the private key, handle
// 1, and its public half, handle 2, both with ID 01 and label "key"), with
// two GOST R 34.10-2012 key pairs (256 and 512 bits) or with an RSA key
// pair (handles 1 and 2 as for EC), that signs, decrypts, digests and
// derives with fixed answers, and after each call's honest work
// replaces what a lie told for that call names: the return value, a count,
// a length or the bytes written. Tests tell it their lies; the fuzz target
// tells it lies read from its input.
#include "LyingModule.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using lying::Function;
using lying::Kind;
using Bytes = std::vector<unsigned char>;

// Plays a token out of one State, shared by all sessions and guarded by one mutex. An entry first
// makes a Call, which takes the lock, numbers the call and finds the lies told for it; then it
// does its honest work and sends its return value through answer(). Lies replace what is handed to
// the caller, not the bookkeeping, so a session can exist although opening it was reported as
// failed. Objects are maps of attribute bytes that searches, reads and key operations all use.
// lying_module_tell replaces the lies, puts the counts and the token back to the start, and takes
// the same lock.
struct Lie {
    Function function;
    // Which call the lie is for, counted from 1; 0 means every call.
    unsigned call;
    Kind kind;
    // An attribute type, or lying::kAnyAttribute for a lie about the call as a whole.
    CK_ULONG target;
    // Used by lies about a return value, a count or a length.
    CK_ULONG value;
    // Used by lies about content; it is the module's own copy.
    Bytes bytes;
};

// PKCS#11 passes numbers as CK_ULONG in the machine's own byte order and size, so the memory is
// copied as it is.
Bytes ulongBytes(CK_ULONG value)
{
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// The terminating zero is left out, as labels are compared by exact length.
Bytes textBytes(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

// A big-endian hexadecimal number as little-endian bytes.
Bytes littleEndian(const char* hex)
{
    Bytes bytes;
    // Takes the digit pairs from the end, so "0B83" gives the bytes 83 0B. A single digit left
    // over at the front would be dropped.
    for (std::size_t end = std::strlen(hex); end >= 2; end -= 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(std::string(hex + end - 2, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes bigEndian(const char* hex)
{
    Bytes bytes;
    // Stops when fewer than two digits are left, so a single last digit would be dropped.
    for (std::size_t at = 0; hex[at] != '\0' && hex[at + 1] != '\0'; at += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(std::string(hex + at, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes concat(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const Bytes kCurve{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
// The curve's generator as the public point, in an OCTET STRING.
const Bytes kPoint{0x04, 0x41, 0x04, 0x6b, 0x17, 0xd1, 0xf2, 0xe1, 0x2c, 0x42, 0x47, 0xf8, 0xbc, 0xe6, 0xe5, 0x63,
                   0xa4, 0x40, 0xf2, 0x77, 0x03, 0x7d, 0x81, 0x2d, 0xeb, 0x33, 0xa0, 0xf4, 0xa1, 0x39, 0x45, 0xd8,
                   0x98, 0xc2, 0x96, 0x4f, 0xe3, 0x42, 0xe2, 0xfe, 0x1a, 0x7f, 0x9b, 0x8e, 0xe7, 0xeb, 0x4a, 0x7c,
                   0x0f, 0x9e, 0x16, 0x2b, 0xce, 0x33, 0x57, 0x6b, 0x31, 0x5e, 0xce, 0xcb, 0xb6, 0x40, 0x68, 0x37,
                   0xbf, 0x51, 0xf5};

using Attributes = std::map<CK_ATTRIBUTE_TYPE, Bytes>;
using Objects = std::map<CK_OBJECT_HANDLE, Attributes>;

Attributes ecKeyHalf(CK_OBJECT_CLASS objectClass)
{
    Attributes attributes{{CKA_CLASS, ulongBytes(objectClass)},
                          {CKA_KEY_TYPE, ulongBytes(CKK_EC)},
                          {CKA_TOKEN, Bytes{CK_TRUE}},
                          {CKA_ID, Bytes{lying::kKeyId}},
                          {CKA_LABEL, textBytes(lying::kKeyLabel)},
                          {CKA_EC_PARAMS, kCurve}};
    // Only the public half has the point. Asked of the private half, it is reported as an invalid
    // attribute type.
    if (objectClass == CKO_PUBLIC_KEY) {
        attributes.emplace(CKA_EC_POINT, kPoint);
    }
    return attributes;
}

// The TC26 parameter sets A and the digest of 256-bit keys, as DER OIDs.
const Bytes kGost256Params{0x06, 0x09, 0x2a, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01};
const Bytes kGost512Params{0x06, 0x09, 0x2a, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01};
const Bytes kStreebog256{0x06, 0x08, 0x2a, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02};

// Twice the curves' base points (the base point itself is no public key)
// as public keys: X then Y, little-endian.
Bytes gostPublicValue(bool wide)
{
    // Two coordinates of 64 bytes make 128 bytes here, and two of 32 make 64 below. X and Y are
    // turned round one at a time, since reversing the joined number would put Y first.
    if (wide) {
        return concat(littleEndian("3B89DCFC622996AB97A5869DBFF15CF51DB00954F43A58A5E5F6B0470A132B2F"
                                   "4434BBCD405D2A9516151D2A6A04F2E4375BF48DE1FDB21FB982AFD9D2EA137C"),
                      littleEndian("C813C4E2E2E0A8A391774C7903DA7A6F14686E98E183E670EE6FB784809A3E92"
                                   "CA209DC631D85B1C7534ED3B37FDDF64D854D7E01F91F18BB3FD307591AFC051"));
    }
    return concat(littleEndian("E8C6740E58D616CA220DB7DA0D9C3E19B53E86E38BF3E8747774631452EC174C"),
                  littleEndian("0B837A5E560A29A2327B575F29B4BE8BAEF4BC947FCC2ED4F3264BC434309381"));
}

Attributes gostKeyHalf(CK_OBJECT_CLASS objectClass, bool wide)
{
    Attributes attributes{{CKA_CLASS, ulongBytes(objectClass)},
                          {CKA_KEY_TYPE, ulongBytes(wide ? lying::kKeyTypeGost512 : CKK_GOSTR3410)},
                          {CKA_TOKEN, Bytes{CK_TRUE}},
                          {CKA_ID, Bytes{static_cast<unsigned char>(wide ? 0x02 : 0x01)}},
                          {CKA_LABEL, textBytes(wide ? "gost512" : "gost256")},
                          {CKA_GOSTR3410_PARAMS, wide ? kGost512Params : kGost256Params}};
    // The 512-bit keys have no digest parameters, so asking for them gives an invalid attribute
    // type, as with an attribute a real token lacks.
    if (!wide) {
        attributes.emplace(CKA_GOSTR3411_PARAMS, kStreebog256);
    }
    // The private half has no CKA_VALUE entry.
    if (objectClass == CKO_PUBLIC_KEY) {
        attributes.emplace(CKA_VALUE, gostPublicValue(wide));
    }
    return attributes;
}

// Both halves carry the modulus and the public exponent, as tokens give
// them.
Attributes rsaKeyHalf(CK_OBJECT_CLASS objectClass)
{
    return {{CKA_CLASS, ulongBytes(objectClass)},
            {CKA_KEY_TYPE, ulongBytes(CKK_RSA)},
            {CKA_TOKEN, Bytes{CK_TRUE}},
            {CKA_ID, Bytes{lying::kKeyId}},
            {CKA_LABEL, textBytes(lying::kKeyLabel)},
            {CKA_MODULUS, bigEndian(lying::kRsaModulus)},
            {CKA_PUBLIC_EXPONENT, Bytes{0x01, 0x00, 0x01}}};
}

Objects tokenObjects(lying::Token token)
{
    if (token == lying::Token::rsa) {
        return {{lying::kPrivateKey, rsaKeyHalf(CKO_PRIVATE_KEY)}, {lying::kPublicKey, rsaKeyHalf(CKO_PUBLIC_KEY)}};
    }
    if (token == lying::Token::gost) {
        return {{lying::kPrivateKey, gostKeyHalf(CKO_PRIVATE_KEY, false)},
                {lying::kPublicKey, gostKeyHalf(CKO_PUBLIC_KEY, false)},
                {lying::kGost512PrivateKey, gostKeyHalf(CKO_PRIVATE_KEY, true)},
                {lying::kGost512PublicKey, gostKeyHalf(CKO_PUBLIC_KEY, true)}};
    }
    return {{lying::kPrivateKey, ecKeyHalf(CKO_PRIVATE_KEY)}, {lying::kPublicKey, ecKeyHalf(CKO_PUBLIC_KEY)}};
}

// A missing attribute, or one of another size, gives all bits set, which equals none of the
// classes and key types it is compared with. The size has to be checked because deriveKey stores
// template values as they come.
CK_ULONG ulongOf(const Attributes& object, CK_ATTRIBUTE_TYPE type)
{
    CK_ULONG value = ~CK_ULONG{0};
    const auto found = object.find(type);
    if (found != object.end() && found->second.size() == sizeof value) {
        std::memcpy(&value, found->second.data(), sizeof value);
    }
    return value;
}

// The first handle after the key pairs that a derivation gives.
constexpr CK_OBJECT_HANDLE kFirstSessionObject = 100;

struct State {
    std::mutex mutex;
    std::vector<Lie> lies;
    // Indexed by the Function value, so lying::kFunctions has to cover them all.
    std::array<unsigned, lying::kFunctions> calls{};
    // The C_GetAttributeValue calls that asked for each type.
    std::map<CK_ATTRIBUTE_TYPE, unsigned> attributeCalls;
    // Declared before objects, whose initializer reads it.
    lying::Token token = lying::Token::ec;
    Objects objects = tokenObjects(token);
    CK_OBJECT_HANDLE nextObject = kFirstSessionObject;
    bool initialized = false;
    bool loggedIn = false;
    // Starts at 1, since 0 is PKCS#11's invalid handle. It is not set back by finalize or
    // lying_module_tell, so an old handle does not come to name a new session.
    CK_SESSION_HANDLE nextSession = 1;
    std::set<CK_SESSION_HANDLE> sessions;
    // One search, one signature, one decryption and one digest run at a time for the whole module,
    // not for each session.
    bool searching = false;
    std::vector<CK_OBJECT_HANDLE> found;
    bool signing = false;
    // Kept from signInit as a handle, not a pointer, because the object may be destroyed before
    // sign.
    CK_OBJECT_HANDLE signingKey = 0;
    bool decrypting = false;
    CK_MECHANISM_TYPE decryptingMechanism = 0;
    bool digesting = false;
};

// Built on the first use, which C++ makes safe to race, and kept until the module goes.
State& state()
{
    static State instance;
    return instance;
}

// One call: counted, under the module's lock, with the lies told for it.
class Call {
public:
    // The members are set in the order of their declaration, so the lock is held before the count
    // is raised. Numbers start at 1. The mutex is not recursive, so an entry must not call another
    // entry; shared work belongs in helpers that make no Call.
    explicit Call(Function function)
        : lock_(state().mutex), function_(function), number_(++state().calls[static_cast<unsigned>(function)])
    {
    }

    // A lie about the call as a whole.
    const Lie* lie(Kind kind) const
    {
        // The first match wins, so an earlier lie hides a later one for the same call and kind.
        for (const Lie& told : state().lies) {
            if (told.function == function_ && told.kind == kind && told.target == lying::kAnyAttribute
                && (told.call == 0 || told.call == number_)) {
                return &told;
            }
        }
        return nullptr;
    }

    // A lie about one attribute, in the typeCall-th call that asks for it,
    // or about every attribute of the call.
    const Lie* lie(Kind kind, CK_ATTRIBUTE_TYPE type, unsigned typeCall) const
    {
        // typeCall counts the requests for this type, not the calls of the function. A lie with
        // call 2 about a label meets the second request for the label, even if that is the fifth
        // C_GetAttributeValue.
        for (const Lie& told : state().lies) {
            if (told.function == function_ && told.kind == kind && told.target == type
                && (told.call == 0 || told.call == typeCall)) {
                return &told;
            }
        }
        // A lie about one attribute goes before one about the whole call, which is matched by the
        // call's own number.
        return lie(kind);
    }

    // The honest return value, or the one a lie tells.
    CK_RV answer(CK_RV honest) const
    {
        // Only the reported value changes. What the entry did to the state stays, whichever value
        // is told.
        const Lie* told = lie(Kind::returnValue);
        return told != nullptr ? told->value : honest;
    }

    void lieAboutCount(CK_ULONG_PTR count) const
    {
        // Changes the number alone, with no entries written to match it. Callers may pass a null
        // count.
        const Lie* told = lie(Kind::count);
        if (told != nullptr && count != nullptr) {
            *count = told->value;
        }
    }

    // The leading bytes of a structure the call filled.
    template <typename Info>
    void lieAboutInfo(Info* info) const
    {
        const Lie* told = lie(Kind::content);
        if (told != nullptr && info != nullptr && !told->bytes.empty()) {
            // At most the structure's size is copied, so extra bytes are cut off. Fewer bytes
            // overwrite just the start and leave the rest honest.
            std::memcpy(info, told->bytes.data(), std::min(told->bytes.size(), sizeof *info));
        }
    }

    // The list the call gives: the honest one, or the one a lie tells.
    std::vector<CK_ULONG> list(std::vector<CK_ULONG> honest) const
    {
        const Lie* told = lie(Kind::content);
        if (told == nullptr) {
            return honest;
        }
        // Whole entries only: with a CK_ULONG of 8 bytes, 20 told bytes give 2 entries and the
        // last 4 bytes are dropped.
        std::vector<CK_ULONG> entries(told->bytes.size() / sizeof(CK_ULONG));
        // An empty vector may have a null data pointer, which memcpy must not get.
        if (!entries.empty()) {
            std::memcpy(entries.data(), told->bytes.data(), entries.size() * sizeof(CK_ULONG));
        }
        return entries;
    }

private:
    // Held until the entry returns, which is why the entries make a named Call as their first
    // statement. It has to stay the first member, so that the count is raised under it.
    std::lock_guard<std::mutex> lock_;
    Function function_;
    unsigned number_;
};

template <std::size_t N>
void putPadded(CK_UTF8CHAR (&field)[N], const char* text)
{
    // PKCS#11 text fields are filled up with blanks and have no terminating zero. A longer text is
    // cut to the field.
    std::memset(field, ' ', N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// A list in the two-call way: its length for no buffer, else the entries.
CK_RV giveList(const std::vector<CK_ULONG>& entries, CK_ULONG_PTR buffer, CK_ULONG_PTR count)
{
    if (count == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    // The caller's room has to be read before the needed length overwrites it in the same
    // variable.
    const CK_ULONG room = *count;
    *count = entries.size();
    if (buffer == nullptr) {
        return CKR_OK;
    }
    // The needed length is already in count, so the caller can come back with a larger buffer;
    // nothing has been written to this one.
    if (room < entries.size()) {
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(entries.begin(), entries.end(), buffer);
    return CKR_OK;
}

// A module that is not initialized is reported first, whatever the handle.
CK_RV checkSession(CK_SESSION_HANDLE session)
{
    if (!state().initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    return state().sessions.contains(session) ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

CK_RV checkSlot(CK_SLOT_ID slot)
{
    if (!state().initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    return slot == lying::kSlot ? CKR_OK : CKR_SLOT_ID_INVALID;
}

// Session objects (the derivations' results) go with the last session.
void dropSessionObjects()
{
    // An object without CKA_TOKEN, or with another value than CK_TRUE, counts as a session object.
    // The key pairs carry CK_TRUE and stay.
    std::erase_if(state().objects, [](const auto& object) {
        const auto token = object.second.find(CKA_TOKEN);
        return token == object.second.end() || token->second != Bytes{CK_TRUE};
    });
}

CK_RV initialize(CK_VOID_PTR)
{
    const Call call(Function::initialize);
    CK_RV rv = CKR_CRYPTOKI_ALREADY_INITIALIZED;
    // A second call changes nothing and says so. The first one takes effect even if a lie then
    // reports it as failed.
    if (!state().initialized) {
        state().initialized = true;
        rv = CKR_OK;
    }
    return call.answer(rv);
}

CK_RV finalize(CK_VOID_PTR)
{
    const Call call(Function::finalize);
    CK_RV rv = CKR_CRYPTOKI_NOT_INITIALIZED;
    if (state().initialized) {
        // Ends the sessions, the login and the running operations, but leaves the lies and call
        // counts. A lie can therefore be aimed at the second C_Initialize of a run.
        state().initialized = false;
        state().sessions.clear();
        dropSessionObjects();
        state().loggedIn = false;
        state().searching = false;
        state().signing = false;
        state().decrypting = false;
        state().digesting = false;
        rv = CKR_OK;
    }
    return call.answer(rv);
}

CK_RV getInfo(CK_INFO_PTR info)
{
    const Call call(Function::getInfo);
    if (info == nullptr) {
        return call.answer(CKR_ARGUMENTS_BAD);
    }
    *info = CK_INFO{};
    info->cryptokiVersion = {2, 40};
    putPadded(info->manufacturerID, "Kestrix tests");
    putPadded(info->libraryDescription, "Lying module");
    // After the honest fields, so that a short lie changes only the first bytes, beginning with
    // the version.
    call.lieAboutInfo(info);
    return call.answer(state().initialized ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED);
}

CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count)
{
    const Call call(Function::getSlotList);
    // A told list passes through giveList like the honest one, so its length is reported
    // truthfully and the caller's room is respected. A false length takes a lie about the count.
    CK_RV rv = state().initialized ? giveList(call.list({lying::kSlot}), slots, count) : CKR_CRYPTOKI_NOT_INITIALIZED;
    // Comes after giveList, which would overwrite it, and applies even if the call failed.
    call.lieAboutCount(count);
    return call.answer(rv);
}

CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info)
{
    const Call call(Function::getSlotInfo);
    CK_RV rv = checkSlot(slot);
    if (rv == CKR_OK && info != nullptr) {
        *info = CK_SLOT_INFO{};
        putPadded(info->slotDescription, "Lying reader");
        putPadded(info->manufacturerID, "Kestrix tests");
        info->flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
        call.lieAboutInfo(info);
    }
    return call.answer(rv);
}

CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info)
{
    const Call call(Function::getTokenInfo);
    CK_RV rv = checkSlot(slot);
    if (rv == CKR_OK && info != nullptr) {
        *info = CK_TOKEN_INFO{};
        putPadded(info->label, lying::kTokenLabel);
        putPadded(info->manufacturerID, "Kestrix tests");
        putPadded(info->model, "Lying module");
        putPadded(info->serialNumber, lying::kTokenSerial);
        info->flags = CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED;
        info->ulMaxPinLen = 32;
        info->ulMinPinLen = 4;
        call.lieAboutInfo(info);
    }
    return call.answer(rv);
}

CK_RV getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count)
{
    const Call call(Function::getMechanismList);
    CK_RV rv = checkSlot(slot);
    if (rv == CKR_OK) {
        // The EC token does ECDH too, but lists what the suite asks for.
        std::vector<CK_ULONG> listed{CKM_EC_KEY_PAIR_GEN, CKM_ECDSA};
        // The list follows the token that was told, so callers that look for a mechanism first
        // find those of its keys.
        if (state().token == lying::Token::gost) {
            listed = {CKM_GOSTR3410, lying::kMechGost512Sign, lying::kMechVko2012, lying::kMechKeg};
        } else if (state().token == lying::Token::rsa) {
            listed = {CKM_RSA_PKCS, CKM_RSA_X_509, CKM_RSA_PKCS_PSS, CKM_RSA_PKCS_OAEP};
        }
        rv = giveList(call.list(listed), mechanisms, count);
    }
    call.lieAboutCount(count);
    return call.answer(rv);
}

CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    const Call call(Function::openSession);
    CK_RV rv = checkSlot(slot);
    // PKCS#11 demands the serial flag on every open; without it the session is refused.
    if (rv == CKR_OK && (flags & CKF_SERIAL_SESSION) == 0) {
        rv = CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    }
    if (rv == CKR_OK && session == nullptr) {
        rv = CKR_ARGUMENTS_BAD;
    }
    if (rv == CKR_OK) {
        *session = state().nextSession++;
        state().sessions.insert(*session);
    }
    return call.answer(rv);
}

CK_RV closeSession(CK_SESSION_HANDLE session)
{
    const Call call(Function::closeSession);
    const CK_RV rv = checkSession(session);
    state().sessions.erase(session);
    // In PKCS#11 the login and the session objects belong to the application's sessions together,
    // so both go when the last one closes.
    if (state().sessions.empty()) {
        state().loggedIn = false;
        dropSessionObjects();
    }
    return call.answer(rv);
}

CK_RV getSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info)
{
    const Call call(Function::getSessionInfo);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && info != nullptr) {
        *info = CK_SESSION_INFO{};
        info->slotID = lying::kSlot;
        info->flags = CKF_RW_SESSION | CKF_SERIAL_SESSION;
        // The state follows the login alone; the session is reported as read-write however it was
        // opened.
        info->state = state().loggedIn ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
        call.lieAboutInfo(info);
    }
    return call.answer(rv);
}

CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength)
{
    const Call call(Function::login);
    CK_RV rv = checkSession(session);
    // The login is shared by all sessions, so a second one is refused from any of them.
    if (rv == CKR_OK && state().loggedIn) {
        rv = CKR_USER_ALREADY_LOGGED_IN;
    }
    // The PIN has no terminating zero, so its text is made from the given length. Any user type
    // with the user's PIN is accepted.
    if (rv == CKR_OK
        && (pin == nullptr || std::string(reinterpret_cast<const char*>(pin), pinLength) != lying::kUserPin)) {
        rv = CKR_PIN_INCORRECT;
    }
    if (rv == CKR_OK) {
        state().loggedIn = true;
    }
    return call.answer(rv);
}

CK_RV logout(CK_SESSION_HANDLE session)
{
    const Call call(Function::logout);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && !state().loggedIn) {
        rv = CKR_USER_NOT_LOGGED_IN;
    }
    state().loggedIn = false;
    return call.answer(rv);
}

// True if the object has every attribute of the template with the same bytes. An empty template
// never enters the loop and so matches every object.
bool matches(const Attributes& object, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto found = object.find(templ[i].type);
        const auto* value = static_cast<const unsigned char*>(templ[i].pValue);
        // The length is compared first, since std::equal reads as many bytes from the template as
        // the object's value has. An empty value is not read at all, so its pointer may be null.
        if (found == object.end() || found->second.size() != templ[i].ulValueLen
            || (templ[i].ulValueLen != 0 && !std::equal(found->second.begin(), found->second.end(), value))) {
            return false;
        }
    }
    return true;
}

CK_RV findObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    const Call call(Function::findObjectsInit);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && state().searching) {
        rv = CKR_OPERATION_ACTIVE;
    }
    // A null template is fine with a count of 0, which asks for all objects.
    if (rv == CKR_OK && templ == nullptr && count != 0) {
        rv = CKR_ARGUMENTS_BAD;
    }
    if (rv == CKR_OK) {
        state().searching = true;
        // Clears what an unfinished search left, then collects the matches at once. Handles come
        // in rising order, and objects made later are not part of this search.
        state().found.clear();
        for (const auto& [handle, attributes] : state().objects) {
            if (matches(attributes, templ, count)) {
                state().found.push_back(handle);
            }
        }
    }
    return call.answer(rv);
}

CK_RV findObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR handles, CK_ULONG maxCount, CK_ULONG_PTR count)
{
    const Call call(Function::findObjects);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && !state().searching) {
        rv = CKR_OPERATION_NOT_INITIALIZED;
    }
    if (rv == CKR_OK && (handles == nullptr || count == nullptr)) {
        rv = CKR_ARGUMENTS_BAD;
    }
    if (rv == CKR_OK) {
        std::vector<CK_ULONG>& found = state().found;
        // The honest list shrinks with every call: two matches fetched one at a time give one, one
        // and none. A told list for every call stays the same, so such a search does not run dry.
        const std::vector<CK_ULONG> given = call.list(found);
        // Bounded by the caller's room, so a told list longer than maxCount is cut and does not
        // overrun the buffer.
        const std::size_t written = std::min<std::size_t>(given.size(), maxCount);
        std::copy_n(given.begin(), written, handles);
        // What was handed out is gone from the honest search.
        found.erase(found.begin(), found.begin() + static_cast<long>(std::min(written, found.size())));
        *count = written;
    }
    // May claim more or fewer handles than were written; the buffer itself holds only what fitted.
    call.lieAboutCount(count);
    return call.answer(rv);
}

CK_RV findObjectsFinal(CK_SESSION_HANDLE session)
{
    const Call call(Function::findObjectsFinal);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && !state().searching) {
        rv = CKR_OPERATION_NOT_INITIALIZED;
    }
    state().searching = false;
    return call.answer(rv);
}

// One template entry as PKCS#11 fills it; the worst of the entries'
// results is the call's.
CK_RV fillEntry(const Call& call, const Attributes& object, CK_ATTRIBUTE& entry)
{
    // Counted even if the object lacks the type, so a lie can be aimed at a repeated request for a
    // missing attribute.
    const unsigned typeCall = ++state().attributeCalls[entry.type];
    const Bytes* value = nullptr;
    // Told bytes go before the object's own and can give it an attribute it does not have. They
    // then pass the same length checks.
    if (const Lie* told = call.lie(Kind::content, entry.type, typeCall)) {
        value = &told->bytes;
    } else if (const auto found = object.find(entry.type); found != object.end()) {
        value = &found->second;
    }
    CK_RV rv = CKR_OK;
    // PKCS#11 marks an entry that cannot be given with this length, so the caller can tell which
    // one failed.
    if (value == nullptr) {
        entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        rv = CKR_ATTRIBUTE_TYPE_INVALID;
    } else if (entry.pValue == nullptr) {
        // No buffer means a question for the length.
        entry.ulValueLen = value->size();
    } else if (entry.ulValueLen < value->size()) {
        entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
        rv = CKR_BUFFER_TOO_SMALL;
    } else {
        std::copy(value->begin(), value->end(), static_cast<unsigned char*>(entry.pValue));
        entry.ulValueLen = value->size();
    }
    // Comes last, so it replaces the real length and the unavailable mark alike. The bytes written
    // and the entry's result stay as they were.
    if (const Lie* told = call.lie(Kind::length, entry.type, typeCall)) {
        entry.ulValueLen = told->value;
    }
    return rv;
}

CK_RV getAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    const Call call(Function::getAttributeValue);
    CK_RV rv = checkSession(session);
    const auto found = state().objects.find(object);
    if (rv == CKR_OK && found == state().objects.end()) {
        rv = CKR_OBJECT_HANDLE_INVALID;
    }
    if (rv == CKR_OK && templ == nullptr && count != 0) {
        rv = CKR_ARGUMENTS_BAD;
    }
    for (CK_ULONG i = 0; rv != CKR_SESSION_HANDLE_INVALID && found != state().objects.end() && i < count; ++i) {
        const CK_RV entryRv = fillEntry(call, found->second, templ[i]);
        // The first result other than CKR_OK is kept, and the entries after it are still filled.
        if (rv == CKR_OK) {
            rv = entryRv;
        }
    }
    return call.answer(rv);
}

// An operation's output in the two-call way: its length for no buffer or
// one too small (the operation goes on), else the output (it ends).
CK_RV giveOutput(const Call& call, Bytes honest, CK_BYTE_PTR output, CK_ULONG_PTR length, bool& active)
{
    // Without a place for the length nothing can be given, and the operation ends.
    if (length == nullptr) {
        active = false;
        return CKR_ARGUMENTS_BAD;
    }
    // Told bytes take the place of the honest output, and their size is the one reported and
    // measured against the room.
    const Lie* told = call.lie(Kind::content);
    const Bytes& given = told != nullptr ? told->bytes : honest;
    // Read before the length is overwritten with the needed one.
    const CK_ULONG room = *length;
    *length = given.size();
    CK_RV rv = CKR_OK;
    // Nothing is written and active stays true, so the caller can ask again. For 64 bytes and a
    // room of 32, the length becomes 64.
    if (output != nullptr && room < given.size()) {
        rv = CKR_BUFFER_TOO_SMALL;
    } else if (output != nullptr) {
        std::copy(given.begin(), given.end(), output);
        active = false;
    }
    // After the copy, so the claimed length has no effect on how much was written: 64 bytes can be
    // in the buffer while the caller is told 1000.
    if (const Lie* claimed = call.lie(Kind::length)) {
        *length = claimed->value;
    }
    return rv;
}

// The private key of the token at the handle, or null.
const Attributes* privateKey(CK_OBJECT_HANDLE key)
{
    // A public key's handle or a derived secret gives null as an unknown handle does. The pointer
    // leads into the object map and holds until that object is erased.
    const auto found = state().objects.find(key);
    if (found == state().objects.end() || ulongOf(found->second, CKA_CLASS) != CKO_PRIVATE_KEY) {
        return nullptr;
    }
    return &found->second;
}

enum class Operation { signing, decrypting, deriving };

// Whether the key's type takes the mechanism for the operation.
bool takes(const Attributes& key, CK_MECHANISM_TYPE mechanism, Operation operation)
{
    const bool deriving = operation == Operation::deriving;
    if (ulongOf(key, CKA_KEY_TYPE) == CKK_RSA) {
        // The first two mechanisms fit whatever the operation; OAEP is taken only for decrypting,
        // and PSS only otherwise.
        return mechanism == CKM_RSA_PKCS || mechanism == CKM_RSA_X_509
            || mechanism == (operation == Operation::decrypting ? CKM_RSA_PKCS_OAEP : CKM_RSA_PKCS_PSS);
    }
    // Only RSA keys decrypt here.
    if (operation == Operation::decrypting) {
        return false;
    }
    // A key whose type is missing or has a wrong size reads as all bits set and ends in the
    // default, refused.
    switch (ulongOf(key, CKA_KEY_TYPE)) {
    case CKK_EC: return mechanism == (deriving ? CKM_ECDH1_DERIVE : CKM_ECDSA);
    // The 256-bit key can derive with one mechanism more than the 512-bit one,
    // CKM_GOSTR3410_DERIVE.
    case CKK_GOSTR3410:
        return deriving ? mechanism == CKM_GOSTR3410_DERIVE || mechanism == lying::kMechVko2012
                || mechanism == lying::kMechKeg
                        : mechanism == CKM_GOSTR3410;
    case lying::kKeyTypeGost512:
        return deriving ? mechanism == lying::kMechVko2012 || mechanism == lying::kMechKeg
                        : mechanism == lying::kMechGost512Sign;
    default: return false;
    }
}

// The checks of a key operation's start, for the mechanism on the key.
CK_RV checkKeyOperation(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                        Operation operation)
{
    CK_RV rv = checkSession(session);
    const Attributes* found = privateKey(key);
    // The order of the checks matters: both pointers are tested before takes() reads through them,
    // and rv keeps the first failure.
    if (rv == CKR_OK && mechanism == nullptr) {
        rv = CKR_ARGUMENTS_BAD;
    }
    if (rv == CKR_OK && found == nullptr) {
        rv = CKR_KEY_HANDLE_INVALID;
    }
    if (rv == CKR_OK && !takes(*found, mechanism->mechanism, operation)) {
        rv = CKR_MECHANISM_INVALID;
    }
    return rv;
}

// active is one of the flags in State, so this serves signing, decrypting and digesting alike.
// While one runs, a second of the same sort is refused, from any session.
CK_RV startOperation(CK_SESSION_HANDLE session, bool& active)
{
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && active) {
        rv = CKR_OPERATION_ACTIVE;
    }
    if (rv == CKR_OK) {
        active = true;
    }
    return rv;
}

CK_RV signInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
    const Call call(Function::signInit);
    CK_RV rv = checkKeyOperation(session, mechanism, key, Operation::signing);
    if (rv == CKR_OK) {
        rv = startOperation(session, state().signing);
    }
    // The key is noted only after the start succeeded, so a refused second start leaves the
    // running signature its key.
    if (rv == CKR_OK) {
        state().signingKey = key;
    }
    return call.answer(rv);
}

CK_RV sign(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR signature, CK_ULONG_PTR length)
{
    const Call call(Function::sign);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && !state().signing) {
        rv = CKR_OPERATION_NOT_INITIALIZED;
    }
    // Looked up afresh, because C_DestroyObject may have removed the key since signInit. In that
    // case the operation ends here, as it could not succeed later.
    const Attributes* key = privateKey(state().signingKey);
    if (rv == CKR_OK && key == nullptr) {
        state().signing = false;
        rv = CKR_KEY_HANDLE_INVALID;
    }
    if (rv == CKR_OK) {
        const CK_KEY_TYPE type = ulongOf(*key, CKA_KEY_TYPE);
        // The length a caller expects of the key: the modulus length for RSA, 128 bytes for the
        // 512-bit GOST key, and 64 for the EC and 256-bit GOST keys.
        const std::size_t honest = type == CKK_RSA ? lying::kRsaModulusLength
            : type == lying::kKeyTypeGost512        ? 128
                                                    : 64;
        // Round brackets make a run of equal bytes, 64 of them for an EC key; braces would make a
        // list of two bytes. The data to sign is not looked at.
        rv = giveOutput(call, Bytes(honest, lying::kSignatureByte), signature, length, state().signing);
    }
    return call.answer(rv);
}

CK_RV decryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
    const Call call(Function::decryptInit);
    CK_RV rv = checkKeyOperation(session, mechanism, key, Operation::decrypting);
    if (rv == CKR_OK) {
        rv = startOperation(session, state().decrypting);
    }
    // decrypt gets no mechanism of its own, and the length of its answer depends on it.
    if (rv == CKR_OK) {
        state().decryptingMechanism = mechanism->mechanism;
    }
    return call.answer(rv);
}

CK_RV decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR output, CK_ULONG_PTR length)
{
    const Call call(Function::decrypt);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && !state().decrypting) {
        rv = CKR_OPERATION_NOT_INITIALIZED;
    }
    if (rv == CKR_OK) {
        // Raw RSA gives a block as long as the modulus with any padding still in it; the other
        // mechanisms give a shorter plain text.
        const bool raw = state().decryptingMechanism == CKM_RSA_X_509;
        rv = giveOutput(call, Bytes(raw ? lying::kRsaModulusLength : lying::kDecryptedLength, lying::kDecryptedByte),
                        output, length, state().decrypting);
    }
    return call.answer(rv);
}

CK_RV digestInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR)
{
    const Call call(Function::digestInit);
    // No key and no mechanism are checked, so startOperation does all the work, the session check
    // included.
    return call.answer(startOperation(session, state().digesting));
}

CK_RV digest(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR output, CK_ULONG_PTR length)
{
    const Call call(Function::digest);
    CK_RV rv = checkSession(session);
    if (rv == CKR_OK && !state().digesting) {
        rv = CKR_OPERATION_NOT_INITIALIZED;
    }
    if (rv == CKR_OK) {
        // The answer has 32 bytes, whatever mechanism was asked for and whatever data came in.
        rv = giveOutput(call, Bytes(32, lying::kDigestByte), output, length, state().digesting);
    }
    return call.answer(rv);
}

// The agreed key as a session object made from the template, its value the
// derived bytes.
CK_RV deriveKey(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
                CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR key)
{
    const Call call(Function::deriveKey);
    CK_RV rv = checkKeyOperation(session, mechanism, baseKey, Operation::deriving);
    // A null template is allowed with a count of 0; the place for the handle is needed in any
    // case.
    if (rv == CKR_OK && (key == nullptr || (templ == nullptr && count != 0))) {
        rv = CKR_ARGUMENTS_BAD;
    }
    if (rv == CKR_OK) {
        // Defaults only: the loop assigns over them, so a template may set another class or make
        // the object a token object.
        Attributes made{{CKA_CLASS, ulongBytes(CKO_SECRET_KEY)}, {CKA_TOKEN, Bytes{CK_FALSE}}};
        for (CK_ULONG i = 0; i < count; ++i) {
            const auto* value = static_cast<const unsigned char*>(templ[i].pValue);
            // An attribute without a value pointer is stored as empty, whatever length it claims.
            made[templ[i].type] = value != nullptr ? Bytes(value, value + templ[i].ulValueLen) : Bytes{};
        }
        // Set after the loop, so a template cannot change the value. lying::kMechKeg gives 64
        // bytes and the other derivations 32.
        made[CKA_VALUE] = Bytes(mechanism->mechanism == lying::kMechKeg ? 64 : 32, lying::kDerivedByte);
        // Counts up from 100, away from the key pairs' handles, and a destroyed object's handle is
        // not used again before the next lying_module_tell.
        const CK_OBJECT_HANDLE handle = state().nextObject++;
        state().objects.emplace(handle, std::move(made));
        // The object is stored under its real handle even if another one is told. A told list with
        // no entry gives 0, the invalid handle.
        const std::vector<CK_ULONG> written = call.list({handle});
        *key = written.empty() ? 0 : written.front();
    }
    return call.answer(rv);
}

CK_RV destroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
    const Call call(Function::destroyObject);
    CK_RV rv = checkSession(session);
    // erase gives the number of objects removed, so 0 means an unknown handle. The key pairs can
    // be destroyed too and come back with the next lying_module_tell.
    if (rv == CKR_OK && state().objects.erase(object) == 0) {
        rv = CKR_OBJECT_HANDLE_INVALID;
    }
    return call.answer(rv);
}

CK_FUNCTION_LIST makeFunctionList()
{
    // Starts with all pointers null, so a function that is not set below stays null and must not
    // be called.
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = initialize;
    list.C_Finalize = finalize;
    list.C_GetInfo = getInfo;
    list.C_GetSlotList = getSlotList;
    list.C_GetSlotInfo = getSlotInfo;
    list.C_GetTokenInfo = getTokenInfo;
    list.C_GetMechanismList = getMechanismList;
    list.C_OpenSession = openSession;
    list.C_CloseSession = closeSession;
    list.C_GetSessionInfo = getSessionInfo;
    list.C_Login = login;
    list.C_Logout = logout;
    list.C_FindObjectsInit = findObjectsInit;
    list.C_FindObjects = findObjects;
    list.C_FindObjectsFinal = findObjectsFinal;
    list.C_GetAttributeValue = getAttributeValue;
    list.C_SignInit = signInit;
    list.C_Sign = sign;
    list.C_DecryptInit = decryptInit;
    list.C_Decrypt = decrypt;
    list.C_DigestInit = digestInit;
    list.C_Digest = digest;
    list.C_DeriveKey = deriveKey;
    list.C_DestroyObject = destroyObject;
    return list;
}

// Callers keep the address of this list, so it has to live as long as the module.
CK_FUNCTION_LIST gFunctionList = makeFunctionList();

} // namespace

extern "C" {

// The entry a PKCS#11 host looks up by name; the other functions are reached through the list. The
// attribute exports it even when symbols are hidden by default. It makes no Call, so it is neither
// counted nor lied about.
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    *list = &gFunctionList;
    return CKR_OK;
}

// Starts a new run: takes the lies and the kind of token and puts the state back. Sessions and
// handles from the run before are void, and the host has to call C_Initialize again.
__attribute__((visibility("default"))) void lying_module_tell(const lying::Answer* lies, std::size_t count,
                                                              lying::Token token)
{
    std::lock_guard lock(state().mutex);
    State& now = state();
    // The new lies replace the old ones, so a count of 0 gives an honest module.
    now.lies.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const lying::Answer& told = lies[i];
        // The bytes are copied, so the caller's buffers may go once this returns.
        now.lies.push_back(Lie{told.function, told.call, told.kind, told.target, told.value,
                               Bytes(told.bytes, told.bytes + told.size)});
    }
    // Call numbers in the lies count from here, and so do the requests for each attribute type.
    now.calls.fill(0);
    now.attributeCalls.clear();
    now.token = token;
    // Builds the objects anew, which brings back destroyed keys and drops derived ones.
    now.objects = tokenObjects(token);
    now.nextObject = kFirstSessionObject;
    now.initialized = false;
    now.loggedIn = false;
    now.sessions.clear();
    now.searching = false;
    now.found.clear();
    now.signing = false;
    now.signingKey = 0;
    now.decrypting = false;
    now.decryptingMechanism = 0;
    now.digesting = false;
}

// Gives the number of calls since the last lying_module_tell, the failed ones included, since a
// call is counted before its checks.
__attribute__((visibility("default"))) unsigned lying_module_calls(lying::Function function)
{
    std::lock_guard lock(state().mutex);
    return state().calls[static_cast<unsigned>(function)];
}

} // extern "C"
