/*
 * Builds the function list a caller gets and answers three of its entries here. getFunctionList
 * scans for vendor libraries, notes the chosen library's path and token in ModuleState and fills
 * the list; initialize later loads a library from that path, and the forwarded entries reach it
 * through loadedLibrary. So a library must have been chosen before C_Initialize can succeed, and a
 * forwarded entry called before C_Initialize or after C_Finalize returns CKR_GENERAL_ERROR. With a
 * token filter set, getSlotList shows one slot at most.
 */
#include "WrapperFunctions.h"

#include <utility>

#include "LibraryChoice.h"
#include "ModuleState.h"
#include "core/Constants.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/Token.h"
#include "token/Pkcs11Discovery.h"

namespace Kestrix::Wrapper {

namespace {

// Runs the body and turns what it throws into the module's return value.
template <typename Body>
CK_RV answer(Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const vondrel::pkcs11::Pkcs11Exception& error) {
        // A failed PKCS#11 call keeps its own code, such as the one findSlotByTokenId throws from
        // C_GetSlotInfo. Anything else, a std::bad_alloc for one, carries no such code and becomes
        // CKR_GENERAL_ERROR.
        return error.getRv();
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

CK_RV initialize(CK_VOID_PTR initArgs)
{
    ModuleState& state = moduleState();
    // Empty until getFunctionList has chosen a library, so there is nothing to load yet.
    if (state.libraryPath.empty()) {
        return CKR_GENERAL_ERROR;
    }
    // Initialised once until its C_Finalize, as every module is.
    if (state.loadedLibrary) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    return answer([&] {
        // The assignment happens only once the constructor has succeeded. When it throws,
        // loadedLibrary stays empty and the caller may try C_Initialize again.
        state.loadedLibrary = std::make_shared<vondrel::pkcs11::Pkcs11>(
            state.libraryPath, static_cast<CK_C_INITIALIZE_ARGS_PTR>(initArgs));
        return CKR_OK;
    });
}

// With nothing loaded this still returns CKR_OK: the exchange yields an empty pointer and the
// reset does nothing.
CK_RV finalize(CK_VOID_PTR /*reserved*/)
{
    // Cleared before the release, so nothing the vendor library calls back
    // during C_Finalize finds it held.
    auto library = std::exchange(moduleState().loadedLibrary, nullptr);
    library.reset();
    return CKR_OK;
}

CK_RV getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slotList, CK_ULONG_PTR count)
{
    ModuleState& state = moduleState();
    if (!state.loadedLibrary) {
        return CKR_GENERAL_ERROR;
    }
    // Without a filter the vendor library answers alone, its handling of a null list or a short
    // buffer included.
    if (state.tokenIdFilter.empty()) {
        return state.loadedLibrary->getFunctionList()->C_GetSlotList(tokenPresent, slotList, count);
    }
    // From here on the count is written by this function itself, so it must not be null.
    // tokenPresent plays no part any more.
    if (count == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    // The count is given without looking: the token may be gone by the
    // caller's next call, which then gets none.
    if (slotList == nullptr) {
        *count = 1;
        return CKR_OK;
    }
    return answer([&] {
        // Searched anew on each call, so a token moved to another reader is shown under its new
        // slot id.
        const auto slot = findSlotByTokenId(*state.loadedLibrary, state.tokenIdFilter);
        if (!slot) {
            *count = 0;
            return CKR_OK;
        }
        // On entry the count is the room in slotList: 0 gives CKR_BUFFER_TOO_SMALL and a count of
        // 1, while 4 gives one id and a count of 1. A missing token was answered above, whatever
        // the room.
        if (*count == 0) {
            *count = 1;
            return CKR_BUFFER_TOO_SMALL;
        }
        slotList[0] = slot->getId();
        *count = 1;
        return CKR_OK;
    });
}

// The entry of the same name of the loaded library, called with the
// caller's arguments as they are.
template <typename Entry, Entry CK_FUNCTION_LIST::*member>
struct Forwarder;

// Takes the parameter types apart so that call has exactly the entry's signature and its address
// fits the list. For C_Logout, Args is the single CK_SESSION_HANDLE.
template <typename... Args, CK_RV (*CK_FUNCTION_LIST::*member)(Args...)>
struct Forwarder<CK_RV (*)(Args...), member> {
    static CK_RV call(Args... args)
    {
        // Looked up at each call, not when the list is filled: the list is handed out before
        // C_Initialize has loaded anything, and the library may change between a C_Finalize and
        // the next C_Initialize.
        const auto& library = moduleState().loadedLibrary;
        if (!library) {
            return CKR_GENERAL_ERROR;
        }
        return (library->getFunctionList()->*member)(args...);
    }
};

} // namespace

// Expects a variable called list where it is used. The name picks both the entry to set and the
// vendor entry to call, so the two cannot differ.
#define KESTRIX_FORWARD(name) list.name = &Forwarder<decltype(CK_FUNCTION_LIST::name), &CK_FUNCTION_LIST::name>::call

void fillFunctionList(CK_FUNCTION_LIST& list, CK_VERSION version)
{
    list.version = version;
    list.C_Initialize = &initialize;
    list.C_Finalize = &finalize;
    KESTRIX_FORWARD(C_GetInfo);
    // The caller gets the vendor library's own list through this entry.
    KESTRIX_FORWARD(C_GetFunctionList);
    list.C_GetSlotList = &getSlotList;
    KESTRIX_FORWARD(C_GetSlotInfo);
    KESTRIX_FORWARD(C_GetTokenInfo);
    KESTRIX_FORWARD(C_GetMechanismList);
    KESTRIX_FORWARD(C_GetMechanismInfo);
    KESTRIX_FORWARD(C_InitToken);
    KESTRIX_FORWARD(C_InitPIN);
    KESTRIX_FORWARD(C_SetPIN);
    KESTRIX_FORWARD(C_OpenSession);
    KESTRIX_FORWARD(C_CloseSession);
    KESTRIX_FORWARD(C_CloseAllSessions);
    KESTRIX_FORWARD(C_GetSessionInfo);
    KESTRIX_FORWARD(C_GetOperationState);
    KESTRIX_FORWARD(C_SetOperationState);
    KESTRIX_FORWARD(C_Login);
    KESTRIX_FORWARD(C_Logout);
    KESTRIX_FORWARD(C_CreateObject);
    KESTRIX_FORWARD(C_CopyObject);
    KESTRIX_FORWARD(C_DestroyObject);
    KESTRIX_FORWARD(C_GetObjectSize);
    KESTRIX_FORWARD(C_GetAttributeValue);
    KESTRIX_FORWARD(C_SetAttributeValue);
    KESTRIX_FORWARD(C_FindObjectsInit);
    KESTRIX_FORWARD(C_FindObjects);
    KESTRIX_FORWARD(C_FindObjectsFinal);
    KESTRIX_FORWARD(C_EncryptInit);
    KESTRIX_FORWARD(C_Encrypt);
    KESTRIX_FORWARD(C_EncryptUpdate);
    KESTRIX_FORWARD(C_EncryptFinal);
    KESTRIX_FORWARD(C_DecryptInit);
    KESTRIX_FORWARD(C_Decrypt);
    KESTRIX_FORWARD(C_DecryptUpdate);
    KESTRIX_FORWARD(C_DecryptFinal);
    KESTRIX_FORWARD(C_DigestInit);
    KESTRIX_FORWARD(C_Digest);
    KESTRIX_FORWARD(C_DigestUpdate);
    KESTRIX_FORWARD(C_DigestKey);
    KESTRIX_FORWARD(C_DigestFinal);
    KESTRIX_FORWARD(C_SignInit);
    KESTRIX_FORWARD(C_Sign);
    KESTRIX_FORWARD(C_SignUpdate);
    KESTRIX_FORWARD(C_SignFinal);
    KESTRIX_FORWARD(C_SignRecoverInit);
    KESTRIX_FORWARD(C_SignRecover);
    KESTRIX_FORWARD(C_VerifyInit);
    KESTRIX_FORWARD(C_Verify);
    KESTRIX_FORWARD(C_VerifyUpdate);
    KESTRIX_FORWARD(C_VerifyFinal);
    KESTRIX_FORWARD(C_VerifyRecoverInit);
    KESTRIX_FORWARD(C_VerifyRecover);
    KESTRIX_FORWARD(C_DigestEncryptUpdate);
    KESTRIX_FORWARD(C_DecryptDigestUpdate);
    KESTRIX_FORWARD(C_SignEncryptUpdate);
    KESTRIX_FORWARD(C_DecryptVerifyUpdate);
    KESTRIX_FORWARD(C_GenerateKey);
    KESTRIX_FORWARD(C_GenerateKeyPair);
    KESTRIX_FORWARD(C_WrapKey);
    KESTRIX_FORWARD(C_UnwrapKey);
    KESTRIX_FORWARD(C_DeriveKey);
    KESTRIX_FORWARD(C_SeedRandom);
    KESTRIX_FORWARD(C_GenerateRandom);
    KESTRIX_FORWARD(C_GetFunctionStatus);
    KESTRIX_FORWARD(C_CancelFunction);
    KESTRIX_FORWARD(C_WaitForSlotEvent);
}

#undef KESTRIX_FORWARD

CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR functionList) noexcept
{
    if (functionList == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    return answer([&] {
        ModuleState& state = moduleState();
        // The libraries found are held for this call only; releasing them
        // finalises each one that no other user of this module holds (the
        // library C_Initialize loaded, for one).
        const std::vector<Library> libraries = details::scanPkcs11Directory();
        const LibraryChoice choice = chooseLibrary(libraries, kCurrentTokenPath);
        // Only the path outlives this call; C_Initialize opens the library again with its caller's
        // arguments.
        state.libraryPath = choice.library->getPath();
        if (choice.slot) {
            const auto token = choice.slot->getToken();
            // The token was pulled out after the choice; the caller's pointer is left unwritten.
            if (!token) {
                return CKR_TOKEN_NOT_PRESENT;
            }
            state.tokenIdFilter = token->getId();
        }
        fillFunctionList(state.functionList, choice.library->getFunctionList()->version);
        *functionList = &state.functionList;
        return CKR_OK;
    });
}

} // namespace Kestrix::Wrapper
