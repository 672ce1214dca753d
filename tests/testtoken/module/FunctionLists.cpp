// The module's three function tables. Every entry runs its work under the
// guard and is named for the fault settings: "C_Login", or "EX_2" and "JC_21"
// for entry 2 of the maker's list and entry 21 of the other vendor's.
#include <string>
#include <utility>

#include "testtoken/VendorAbi.h"
#include "testtoken/module/EntryPoints.h"
#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"
#include "testtoken/module/Guard.h"

namespace TestToken {

namespace {

using namespace VendorAbi;
using vondrel::pkcs11::ExtendedFunctionList;
using vondrel::pkcs11::ExtendedTokenInfo;
using vondrel::pkcs11::JcFunctionList;
using vondrel::pkcs11::JcGostPinInfo;
using vondrel::pkcs11::JcPinCounter;
using vondrel::pkcs11::VendorEntry;
namespace vendor = vondrel::pkcs11::vendor;

// One standard entry: "C_" + Name, doing Functions::Impl.
#define TESTTOKEN_ENTRY(Name, Impl, Params, Args) \
    CK_RV entry##Name Params { return guarded("C_" #Name, [&] { return Functions::Impl Args; }); }
// The same shape for a function the module does not offer. The parameters stay unnamed because
// nothing reads them, but their types must still match the CK_FUNCTION_LIST member the entry is
// assigned to. TESTTOKEN_UNSUPPORTED(CopyObject, ...) makes entryCopyObject, which goes through
// the guard as "C_CopyObject" and so has a name of its own for the fault settings.
#define TESTTOKEN_UNSUPPORTED(Name, Params) \
    CK_RV entry##Name Params { return guarded("C_" #Name, [] { return Functions::unsupported(); }); }

// Params and Args each come in their own parentheses, so that the preprocessor takes the commas
// inside as part of one macro argument. This line becomes CK_RV entryInitialize(CK_VOID_PTR args)
// { return guarded("C_Initialize", [&] { return Functions::initialize(args); }); }. The names in
// Args must be those declared in Params, in the order the Functions declaration expects.
TESTTOKEN_ENTRY(Initialize, initialize, (CK_VOID_PTR args), (args))
TESTTOKEN_ENTRY(Finalize, finalize, (CK_VOID_PTR reserved), (reserved))
TESTTOKEN_ENTRY(GetInfo, getInfo, (CK_INFO_PTR info), (info))
TESTTOKEN_ENTRY(GetSlotList, getSlotList, (CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count),
                (present, list, count))
TESTTOKEN_ENTRY(GetSlotInfo, getSlotInfo, (CK_SLOT_ID slot, CK_SLOT_INFO_PTR info), (slot, info))
TESTTOKEN_ENTRY(GetTokenInfo, getTokenInfo, (CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info), (slot, info))
TESTTOKEN_ENTRY(GetMechanismList, getMechanismList, (CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count),
                (slot, list, count))
TESTTOKEN_ENTRY(GetMechanismInfo, getMechanismInfo,
                (CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info), (slot, type, info))
TESTTOKEN_UNSUPPORTED(InitToken, (CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR))
TESTTOKEN_ENTRY(InitPIN, initPin, (CK_SESSION_HANDLE s, CK_UTF8CHAR_PTR pin, CK_ULONG length), (s, pin, length))
TESTTOKEN_ENTRY(SetPIN, setPin,
                (CK_SESSION_HANDLE s, CK_UTF8CHAR_PTR old, CK_ULONG oldLength, CK_UTF8CHAR_PTR pin, CK_ULONG length),
                (s, old, oldLength, pin, length))
TESTTOKEN_ENTRY(OpenSession, openSession,
                (CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify, CK_SESSION_HANDLE_PTR s),
                (slot, flags, app, notify, s))
TESTTOKEN_ENTRY(CloseSession, closeSession, (CK_SESSION_HANDLE s), (s))
TESTTOKEN_ENTRY(CloseAllSessions, closeAllSessions, (CK_SLOT_ID slot), (slot))
TESTTOKEN_ENTRY(GetSessionInfo, getSessionInfo, (CK_SESSION_HANDLE s, CK_SESSION_INFO_PTR info), (s, info))
TESTTOKEN_UNSUPPORTED(GetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(SetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
TESTTOKEN_ENTRY(Login, login, (CK_SESSION_HANDLE s, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length),
                (s, user, pin, length))
TESTTOKEN_ENTRY(Logout, logout, (CK_SESSION_HANDLE s), (s))
TESTTOKEN_ENTRY(CreateObject, createObject,
                (CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR object),
                (s, attributes, count, object))
TESTTOKEN_UNSUPPORTED(CopyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
TESTTOKEN_ENTRY(DestroyObject, destroyObject, (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object), (s, object))
TESTTOKEN_ENTRY(GetObjectSize, getObjectSize, (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ULONG_PTR size),
                (s, object, size))
TESTTOKEN_ENTRY(GetAttributeValue, getAttributeValue,
                (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count),
                (s, object, attributes, count))
TESTTOKEN_ENTRY(SetAttributeValue, setAttributeValue,
                (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count),
                (s, object, attributes, count))
TESTTOKEN_ENTRY(FindObjectsInit, findObjectsInit, (CK_SESSION_HANDLE s, CK_ATTRIBUTE_PTR attributes, CK_ULONG count),
                (s, attributes, count))
TESTTOKEN_ENTRY(FindObjects, findObjects,
                (CK_SESSION_HANDLE s, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count),
                (s, objects, maxCount, count))
TESTTOKEN_ENTRY(FindObjectsFinal, findObjectsFinal, (CK_SESSION_HANDLE s), (s))
TESTTOKEN_UNSUPPORTED(EncryptInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TESTTOKEN_UNSUPPORTED(Encrypt, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(EncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(EncryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_ENTRY(DecryptInit, decryptInit, (CK_SESSION_HANDLE s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
                (s, mechanism, key))
TESTTOKEN_UNSUPPORTED(Decrypt, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(DecryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(DecryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_ENTRY(DigestInit, digestInit, (CK_SESSION_HANDLE s, CK_MECHANISM_PTR mechanism), (s, mechanism))
TESTTOKEN_ENTRY(Digest, digest,
                (CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR output, CK_ULONG_PTR outLength),
                (s, data, length, output, outLength))
TESTTOKEN_ENTRY(DigestUpdate, digestUpdate, (CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG length), (s, data, length))
TESTTOKEN_UNSUPPORTED(DigestKey, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
TESTTOKEN_ENTRY(DigestFinal, digestFinal, (CK_SESSION_HANDLE s, CK_BYTE_PTR output, CK_ULONG_PTR outLength),
                (s, output, outLength))
TESTTOKEN_ENTRY(SignInit, signInit, (CK_SESSION_HANDLE s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
                (s, mechanism, key))
TESTTOKEN_ENTRY(Sign, sign,
                (CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature, CK_ULONG_PTR sigLength),
                (s, data, length, signature, sigLength))
TESTTOKEN_ENTRY(SignUpdate, signUpdate, (CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG length), (s, data, length))
TESTTOKEN_ENTRY(SignFinal, signFinal, (CK_SESSION_HANDLE s, CK_BYTE_PTR signature, CK_ULONG_PTR sigLength),
                (s, signature, sigLength))
TESTTOKEN_UNSUPPORTED(SignRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TESTTOKEN_UNSUPPORTED(SignRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_ENTRY(VerifyInit, verifyInit, (CK_SESSION_HANDLE s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
                (s, mechanism, key))
TESTTOKEN_ENTRY(Verify, verify,
                (CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature, CK_ULONG sigLength),
                (s, data, length, signature, sigLength))
TESTTOKEN_ENTRY(VerifyUpdate, verifyUpdate, (CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG length),
                (s, data, length))
TESTTOKEN_ENTRY(VerifyFinal, verifyFinal, (CK_SESSION_HANDLE s, CK_BYTE_PTR signature, CK_ULONG sigLength),
                (s, signature, sigLength))
TESTTOKEN_UNSUPPORTED(VerifyRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
TESTTOKEN_UNSUPPORTED(VerifyRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(DigestEncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(DecryptDigestUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(SignEncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(DecryptVerifyUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(GenerateKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
TESTTOKEN_ENTRY(GenerateKeyPair, generateKeyPair,
                (CK_SESSION_HANDLE s, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                 CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount, CK_OBJECT_HANDLE_PTR publicKey,
                 CK_OBJECT_HANDLE_PTR privateKey),
                (s, mechanism, publicTemplate, publicCount, privateTemplate, privateCount, publicKey, privateKey))
TESTTOKEN_UNSUPPORTED(WrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                                CK_ULONG_PTR))
TESTTOKEN_UNSUPPORTED(UnwrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR, CK_ULONG,
                                  CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
TESTTOKEN_ENTRY(DeriveKey, deriveKey,
                (CK_SESSION_HANDLE s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE base, CK_ATTRIBUTE_PTR attributes,
                 CK_ULONG count, CK_OBJECT_HANDLE_PTR key),
                (s, mechanism, base, attributes, count, key))
TESTTOKEN_ENTRY(SeedRandom, seedRandom, (CK_SESSION_HANDLE s, CK_BYTE_PTR seed, CK_ULONG length), (s, seed, length))
TESTTOKEN_ENTRY(GenerateRandom, generateRandom, (CK_SESSION_HANDLE s, CK_BYTE_PTR data, CK_ULONG length),
                (s, data, length))
TESTTOKEN_ENTRY(WaitForSlotEvent, waitForSlotEvent, (CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved),
                (flags, slot, reserved))

// Legacy functions of parallel sessions, which the module does not have.
CK_RV entryGetFunctionStatus(CK_SESSION_HANDLE)
{
    // Written out by hand because neither macro fits: the work is neither a call into Functions
    // nor the common unsupported answer.
    return guarded("C_GetFunctionStatus", [] {
        // Called for its check alone. The returned LockedModule is dropped at the end of this
        // statement, which releases the mutex again; a module that is not initialised must not get
        // as far as the fixed answer below.
        lockInitialized();
        return CKR_FUNCTION_NOT_PARALLEL;
    });
}

CK_RV entryCancelFunction(CK_SESSION_HANDLE)
{
    return guarded("C_CancelFunction", [] {
        // The same order as in entryGetFunctionStatus: the initialisation check comes before the
        // fixed answer.
        lockInitialized();
        return CKR_FUNCTION_NOT_PARALLEL;
    });
}

// The table getFunctionList hands out. Designated initialisers must follow the order of the
// struct's members, and a member left out would be a null pointer that a caller could jump
// through, so functions the module does not offer get an entry as well. C_GetFunctionList points
// at the getter defined further down, which adds its own guard. The table is not const because the
// getter's out parameter is a pointer to a mutable list.
CK_FUNCTION_LIST standardList{
    .version = {2, 40},
    .C_Initialize = entryInitialize,
    .C_Finalize = entryFinalize,
    .C_GetInfo = entryGetInfo,
    .C_GetFunctionList = getFunctionList,
    .C_GetSlotList = entryGetSlotList,
    .C_GetSlotInfo = entryGetSlotInfo,
    .C_GetTokenInfo = entryGetTokenInfo,
    .C_GetMechanismList = entryGetMechanismList,
    .C_GetMechanismInfo = entryGetMechanismInfo,
    .C_InitToken = entryInitToken,
    .C_InitPIN = entryInitPIN,
    .C_SetPIN = entrySetPIN,
    .C_OpenSession = entryOpenSession,
    .C_CloseSession = entryCloseSession,
    .C_CloseAllSessions = entryCloseAllSessions,
    .C_GetSessionInfo = entryGetSessionInfo,
    .C_GetOperationState = entryGetOperationState,
    .C_SetOperationState = entrySetOperationState,
    .C_Login = entryLogin,
    .C_Logout = entryLogout,
    .C_CreateObject = entryCreateObject,
    .C_CopyObject = entryCopyObject,
    .C_DestroyObject = entryDestroyObject,
    .C_GetObjectSize = entryGetObjectSize,
    .C_GetAttributeValue = entryGetAttributeValue,
    .C_SetAttributeValue = entrySetAttributeValue,
    .C_FindObjectsInit = entryFindObjectsInit,
    .C_FindObjects = entryFindObjects,
    .C_FindObjectsFinal = entryFindObjectsFinal,
    .C_EncryptInit = entryEncryptInit,
    .C_Encrypt = entryEncrypt,
    .C_EncryptUpdate = entryEncryptUpdate,
    .C_EncryptFinal = entryEncryptFinal,
    .C_DecryptInit = entryDecryptInit,
    .C_Decrypt = entryDecrypt,
    .C_DecryptUpdate = entryDecryptUpdate,
    .C_DecryptFinal = entryDecryptFinal,
    .C_DigestInit = entryDigestInit,
    .C_Digest = entryDigest,
    .C_DigestUpdate = entryDigestUpdate,
    .C_DigestKey = entryDigestKey,
    .C_DigestFinal = entryDigestFinal,
    .C_SignInit = entrySignInit,
    .C_Sign = entrySign,
    .C_SignUpdate = entrySignUpdate,
    .C_SignFinal = entrySignFinal,
    .C_SignRecoverInit = entrySignRecoverInit,
    .C_SignRecover = entrySignRecover,
    .C_VerifyInit = entryVerifyInit,
    .C_Verify = entryVerify,
    .C_VerifyUpdate = entryVerifyUpdate,
    .C_VerifyFinal = entryVerifyFinal,
    .C_VerifyRecoverInit = entryVerifyRecoverInit,
    .C_VerifyRecover = entryVerifyRecover,
    .C_DigestEncryptUpdate = entryDigestEncryptUpdate,
    .C_DecryptDigestUpdate = entryDecryptDigestUpdate,
    .C_SignEncryptUpdate = entrySignEncryptUpdate,
    .C_DecryptVerifyUpdate = entryDecryptVerifyUpdate,
    .C_GenerateKey = entryGenerateKey,
    .C_GenerateKeyPair = entryGenerateKeyPair,
    .C_WrapKey = entryWrapKey,
    .C_UnwrapKey = entryUnwrapKey,
    .C_DeriveKey = entryDeriveKey,
    .C_SeedRandom = entrySeedRandom,
    .C_GenerateRandom = entryGenerateRandom,
    .C_GetFunctionStatus = entryGetFunctionStatus,
    .C_CancelFunction = entryCancelFunction,
    .C_WaitForSlotEvent = entryWaitForSlotEvent,
};

// Vendor entries are named by list and number.
template <char List, std::size_t Entry>
const char* vendorEntryName()
{
    // Each pair of List and Entry has its own static string, built on the first call and kept from
    // then on, so the returned pointer stays valid after the function returns. <'X', 9> gives
    // "EX_9" and <'J', 21> gives "JC_21"; a List other than 'X' falls into the "JC_" branch.
    static const std::string name = std::string(List == 'X' ? "EX_" : "JC_") + std::to_string(Entry);
    return name.c_str();
}

// An entry no caller knows the arguments of.
template <char List, std::size_t Entry>
CK_RV unknownEntry()
{
    // Each List and Entry pair is a separate function, since an entry without known arguments
    // could not otherwise tell which place of the table it was called through.
    return guarded(vendorEntryName<List, Entry>(), [] { return Functions::unsupported(); });
}

// Writes one unknownEntry into each place the index sequence names, by a fold over the comma
// operator: a sequence of 0, 1, 2 sets entries[0], entries[1] and entries[2]. The array must have
// room for the whole sequence. The cast is needed because the table stores one general pointer
// type whatever the real signature is.
template <char List, std::size_t... Entries>
void fillUnknown(VendorEntry* entries, std::index_sequence<Entries...>)
{
    ((entries[Entries] = reinterpret_cast<VendorEntry>(&unknownEntry<List, Entries>)), ...);
}

// An entry whose arguments are known but whose work no caller needs.
template <std::size_t Entry, class... Args>
CK_RV unsupportedEntry(Args...)
{
    // The letter is fixed to 'X', so this template fits the extended list only; used for the other
    // list it would run under a wrong "EX_" name. Args fixes the signature: unsupportedEntry<10,
    // U> is a function taking one CK_ULONG.
    return guarded(vendorEntryName<'X', Entry>(), [] { return Functions::unsupported(); });
}

// Turns a typed function into the table's general pointer type. Callers name Function explicitly,
// as in asEntry<vendor::ExtendedSlotFunction>(ex1), so the argument must first convert to that
// vendor type, and a wrong parameter list fails to compile there. With Function left to deduction,
// the cast would accept any signature and the error would show only when the entry is called.
template <class Function>
VendorEntry asEntry(Function function)
{
    return reinterpret_cast<VendorEntry>(function);
}

// The ex and jc functions do the entries that have real work. Their guard names are written as
// literals instead of coming from vendorEntryName, so the number in each must agree with the index
// the function is stored at; otherwise a fault setting would hit a different entry from the one it
// names.
CK_RV ex1(CK_SLOT_ID slot, CK_BYTE_PTR data, CK_ULONG length, CK_ULONG value)
{
    return guarded("EX_1", [&] { return Functions::extendedSlotFunction(slot, data, length, value); });
}

// The caller supplies the structure, and its pointer goes on unchecked by this function, so a null
// info is for Functions::getTokenInfoExtended to deal with.
CK_RV ex2(CK_SLOT_ID slot, ExtendedTokenInfo* info)
{
    return guarded("EX_2", [&] { return Functions::getTokenInfoExtended(slot, info); });
}

// Stored under the neutral vendor name kExtendedSessionFunction; what it does here is seen from
// the call to unblockUserPin. The session is its only argument, so no PIN is passed in.
CK_RV ex3(CK_SESSION_HANDLE session)
{
    return guarded("EX_3", [&] { return Functions::unblockUserPin(session); });
}

// Stored at kExtendedSessionFunction2. It differs from ex3 in carrying a byte buffer with its
// length, so the two must not be exchanged in the table; the named types given to asEntry guard
// against that.
CK_RV ex4(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length)
{
    return guarded("EX_4", [&] { return Functions::extendedSessionFunction(session, data, length); });
}

// The length is a pointer here, unlike in ex1 and ex4, where it is a plain value: the buffer is
// for output, and the called function can write the length back.
CK_RV ex11(CK_SESSION_HANDLE session, CK_BYTE_PTR text, CK_ULONG_PTR length)
{
    return guarded("EX_11", [&] { return Functions::getExtendedText(session, text, length); });
}

// The other vendor's counterpart of ex3. It names a slot where ex3 names a session, and so has a
// function of its own behind it.
CK_RV jc11(CK_SLOT_ID slot)
{
    return guarded("JC_11", [&] { return Functions::jcUnblockUserPin(slot); });
}

// Like ex2 it passes on a structure of the caller, but one that belongs to the other vendor's
// list.
CK_RV jc21(CK_SLOT_ID slot, JcGostPinInfo* info)
{
    return guarded("JC_21", [&] { return Functions::jcGetGostPinInfo(slot, info); });
}

// The user flag goes through as the caller gave it; its meaning is settled in
// Functions::jcGetPinCounter.
CK_RV jc118(CK_SLOT_ID slot, CK_BBOOL user, JcPinCounter* counter)
{
    return guarded("JC_118", [&] { return Functions::jcGetPinCounter(slot, user, counter); });
}

// Builds the maker's table in two passes: first a named, unsupported entry in each known place,
// then the entries with known arguments on top. A caller that tries an entry nobody has described
// thus reaches the guard and gets a CK_RV, instead of jumping through a null pointer.
ExtendedFunctionList makeExtendedList()
{
    using U = CK_ULONG;
    // The empty braces zero the whole structure, so nothing in it is left indeterminate, whatever
    // the steps below do not set.
    ExtendedFunctionList list{};
    list.version = {1, 0};
    // This has to come before the assignments below, since it writes each known place and would
    // replace the typed entries if it ran later.
    fillUnknown<'X'>(list.entries, std::make_index_sequence<ExtendedFunctionList::kKnownEntries>());
    list.entries[vendor::kExtendedSlotFunction] = asEntry<vendor::ExtendedSlotFunction>(ex1);
    list.entries[vendor::kExtendedGetTokenInfo] = asEntry<vendor::ExtendedGetTokenInfo>(ex2);
    list.entries[vendor::kExtendedSessionFunction] = asEntry<vendor::ExtendedSessionFunction>(ex3);
    list.entries[vendor::kExtendedSessionFunction2] = asEntry<vendor::ExtendedSessionFunction2>(ex4);
    // Entries 9, 10 and 27 to 30 have a known signature but no work. Giving them the right
    // parameter list lets a caller use the vendor's type for the call, while the answer is the
    // same as for an unknown entry. The number appears twice, as index and as template argument,
    // and both must agree or the entry runs under another one's name.
    list.entries[9] = asEntry<ExtendedFunction9>(unsupportedEntry<9, U, U, U, U, U, U, U, U, U, U, U>);
    list.entries[10] = asEntry<ExtendedFunction10>(unsupportedEntry<10, U>);
    list.entries[vendor::kExtendedGetText] = asEntry<vendor::ExtendedGetText>(ex11);
    list.entries[27] = asEntry<ExtendedFunction27>(unsupportedEntry<27, U, U, U, U, U, U>);
    list.entries[28] = asEntry<ExtendedFunction28>(unsupportedEntry<28, U, U, U, U, U>);
    // Entries 29 and 30 share a pointer type but are separate instantiations, which keeps their
    // names "EX_29" and "EX_30" apart.
    list.entries[29] = asEntry<ExtendedFunction3Values>(unsupportedEntry<29, U, U, U>);
    list.entries[30] = asEntry<ExtendedFunction3Values>(unsupportedEntry<30, U, U, U>);
    return list;
}

// Works like makeExtendedList, but goes through a local array and copies it over at the end.
JcFunctionList makeJcList()
{
    JcFunctionList list{};
    list.version = {1, 0};
    // An ordinary, aligned array for fillUnknown, which writes through a VendorEntry pointer; a
    // plain pointer into a packed structure could be misaligned.
    VendorEntry entries[JcFunctionList::kKnownEntries];
    // The array has no initialiser, so this step must cover it completely before the copy loop
    // reads it. It also has to run before the three typed entries are set.
    fillUnknown<'J'>(entries, std::make_index_sequence<JcFunctionList::kKnownEntries>());
    entries[vendor::kJcSlotFunction] = asEntry<vendor::JcSlotFunction>(jc11);
    entries[vendor::kJcGetGostPinInfo] = asEntry<vendor::JcGetGostPinInfo>(jc21);
    entries[vendor::kJcGetPinCounter] = asEntry<vendor::JcGetPinCounter>(jc118);
    // The list is packed: its pointers are copied in, not referenced.
    for (std::size_t k = 0; k < JcFunctionList::kKnownEntries; ++k)
        list.entries[k] = entries[k];
    return list;
}

// Filled in while the module is being loaded, before a caller can ask for it, and kept for as long
// as the module stays loaded. Callers receive the address of this one object, not a copy.
ExtendedFunctionList extendedList = makeExtendedList();
// Same lifetime as extendedList; the names behind the entries of both lists are built only when an
// entry is first called.
JcFunctionList jcList = makeJcList();

#undef TESTTOKEN_ENTRY
#undef TESTTOKEN_UNSUPPORTED

} // namespace

// This and the two getters below stand outside the unnamed namespace because Exports.cpp calls
// them; the tables themselves stay private to this source.
CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    // The getters run under their full symbol names, not under a list number, so a fault setting
    // can also make fetching a list fail.
    return guarded("C_GetFunctionList", [&] {
        // Checked before the write below; a null pointer ends in CKR_ARGUMENTS_BAD.
        require(list != nullptr, CKR_ARGUMENTS_BAD);
        *list = &standardList;
        // There is no lockInitialized here, because a caller needs the list to find C_Initialize
        // in the first place.
        return CKR_OK;
    });
}

CK_RV getExtendedFunctionList(ExtendedFunctionList** list)
{
    // The name begins with "C_EX_", so it cannot be confused with the numbered "EX_" entries of
    // the list it returns.
    return guarded("C_EX_GetFunctionListExtended", [&] {
        require(list != nullptr, CKR_ARGUMENTS_BAD);
        *list = &extendedList;
        // As with the standard list, initialisation is not asked for.
        return CKR_OK;
    });
}

CK_RV getJcFunctionList(JcFunctionList** list)
{
    // Here the name starts with "JC_" like the numbered entries, but ends in words where those
    // have a number.
    return guarded("JC_GetFunctionList", [&] {
        require(list != nullptr, CKR_ARGUMENTS_BAD);
        *list = &jcList;
        return CKR_OK;
    });
}

} // namespace TestToken
