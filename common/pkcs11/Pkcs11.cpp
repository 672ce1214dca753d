/*
 * Loads a PKCS#11 module with dlopen, collects its function lists and keeps one shared Slot per
 * slot id. Construction runs in a fixed order: open the library, fetch the lists, count this
 * object as a user through acquireModule, then fill the slot map; the destructor releases the use
 * before it closes the library. After construction the slot map is shared between threads under
 * slotsMutex, while the blocking wait for a slot event runs outside that lock.
 */
#include "pkcs11/Pkcs11.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "pkcs11/ModuleAnswers.h"
#include "pkcs11/ModuleRegistry.h"
#include "pkcs11/Pkcs11Exception.h"
#include "utils/ScopeGuard.h"

namespace vondrel::pkcs11 {

namespace {

// The cast is unchecked, so Getter must be the symbol's real function type. A symbol the library
// does not export comes back as null, which each caller has to test before calling.
template <typename Getter>
Getter lookUp(void* handle, const char* symbol)
{
    return reinterpret_cast<Getter>(dlsym(handle, symbol));
}

// An optional vendor list: null when the module does not export its getter.
template <typename List, typename Getter>
List* fetchVendorList(void* handle, const char* symbol)
{
    const auto getter = lookUp<Getter>(handle, symbol);
    if (getter == nullptr) {
        return nullptr;
    }
    List* list = nullptr;
    // Only a missing getter counts as "not offered". One that is exported but answers with an
    // error fails the whole load.
    const CK_RV rv = getter(&list);
    if (rv != CKR_OK) {
        throwPkcs11Exception(rv);
    }
    return list;
}

// Runs before the module is initialised, so it may call nothing but the getters. The standard list
// is mandatory, and a library without its getter is reported as CKR_FUNCTION_REJECTED; the two
// vendor lists may each be null.
FunctionLists loadFunctionLists(void* handle)
{
    const auto getFunctionList = lookUp<CK_C_GetFunctionList>(handle, "C_GetFunctionList");
    if (getFunctionList == nullptr) {
        throwPkcs11Exception(CKR_FUNCTION_REJECTED);
    }
    CK_FUNCTION_LIST_PTR functionList = nullptr;
    const CK_RV rv = getFunctionList(&functionList);
    if (rv != CKR_OK) {
        throwPkcs11Exception(rv);
    }
    auto* extended = fetchVendorList<ExtendedFunctionList, ExtendedGetFunctionList>(handle, kExtendedFunctionListSymbol);
    auto* jc = fetchVendorList<JcFunctionList, JcGetFunctionList>(handle, kJcFunctionListSymbol);
    return FunctionLists(functionList, extended, jc);
}

void* openLibrary(const std::string& path)
{
    // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency fails
    // here and not in the middle of a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle == nullptr) {
        throw std::runtime_error("Failed pkcs11 library loading");
    }
    return handle;
}

} // namespace

// Every Slot is constructed from functionLists, so this state sits behind a pointer and keeps one
// address for the life of the Pkcs11 object.
struct Pkcs11::Impl {
    Impl(void* handle, std::string libraryPath)
        : libraryHandle(handle), functionLists(loadFunctionLists(handle)), path(std::move(libraryPath))
    {
    }

    void* libraryHandle;
    FunctionLists functionLists;
    // Whether this object holds a counted use, not whether the module is running: other objects
    // may keep it up after this one has let go.
    bool initialized = false;
    // Empty until acquireModule fills it in; releaseModule needs the same value back to find the
    // count.
    ModuleUse use;
    // Guards slots. It is not recursive, and refreshSlots relies on its caller to hold it, so
    // refreshSlots must not lock it again.
    std::mutex slotsMutex;
    std::string path;
    // Entries are added but not removed, so an id keeps the same Slot object even after its token
    // is gone.
    std::unordered_map<CK_SLOT_ID, std::shared_ptr<Slot>> slots;
};

// A library that failed after dlopen stays loaded: it may already run code
// of its own (threads, handlers) that an unload would pull away.
Pkcs11::Pkcs11(const std::string& path, CK_C_INITIALIZE_ARGS_PTR initArgs)
    : impl_(std::make_unique<Impl>(openLibrary(path), path))
{
    CK_C_INITIALIZE_ARGS defaultArgs{};
    // The zeroed structure leaves the mutex callbacks null; together with this flag that asks the
    // module for native locks. The arguments matter only if this object turns out to be the first
    // user.
    defaultArgs.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = acquireModule(impl_->libraryHandle, impl_->functionLists.getFunctionList(),
                                   initArgs != nullptr ? initArgs : &defaultArgs, impl_->use);
    // An already initialised module has been turned into CKR_OK by acquireModule, so whatever
    // arrives here is a real failure with nothing counted and nothing to release.
    if (rv != CKR_OK) {
        throwPkcs11Exception(rv);
    }
    impl_->initialized = true;

    // No other thread can see the object yet: no lock.
    try {
        refreshSlots();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the use counted
        // above must be given back here, or the module would never see its last release. A failure
        // of that release is only reported; the final throw passes on the error from refreshSlots.
        try {
            finalize();
        } catch (...) {
            Utils::reportCleanupFailure();
        }
        throw;
    }
}

// Each object holds a dlopen reference of its own; the one that finalised
// the module gives back the last of them only after C_Finalize.
Pkcs11::~Pkcs11()
{
    // After an earlier successful finalize() there is no use left to release, and only the library
    // reference remains to be closed.
    if (impl_->initialized) {
        try {
            finalize();
        } catch (const std::exception&) {
            // The module may still be running; leave it loaded.
            return;
        }
    }
    if (impl_->libraryHandle != nullptr) {
        dlclose(impl_->libraryHandle);
    }
}

// The flag is cleared only after releaseModule answers CKR_OK, so a call that threw can be
// repeated, while a call after success does nothing.
void Pkcs11::finalize()
{
    if (!impl_->initialized) {
        return;
    }
    const CK_RV rv = releaseModule(impl_->use);
    if (rv != CKR_OK) {
        throwPkcs11Exception(rv);
    }
    impl_->initialized = false;
}

bool Pkcs11::isInitialized() const noexcept
{
    return impl_->initialized;
}

CK_FUNCTION_LIST_PTR Pkcs11::getFunctionList() const noexcept
{
    return impl_->functionLists.getFunctionList();
}

ExtendedFunctionList* Pkcs11::getExtendedFunctionList() const noexcept
{
    return impl_->functionLists.getExtendedFunctionList();
}

JcFunctionList* Pkcs11::getJcFunctionList() const noexcept
{
    return impl_->functionLists.getJcFunctionList();
}

const FunctionLists& Pkcs11::getFunctionLists() const noexcept
{
    return impl_->functionLists;
}

// The reference stays with this object, which closes it in its destructor; a caller that needs the
// library for longer must open its own.
void* Pkcs11::getLibraryHandle() const noexcept
{
    return impl_->libraryHandle;
}

std::string Pkcs11::getPath() const
{
    return impl_->path;
}

// The caller holds slotsMutex, except in the constructor. CK_TRUE limits the answer to slots with
// a token, and the result is merged into the map: with 1 and 2 known and 2 and 5 reported, 5 is
// added and 1 stays.
void Pkcs11::refreshSlots()
{
    const std::vector<CK_SLOT_ID> ids = fetchList<CK_SLOT_ID>([this](CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
        impl_->functionLists.getSlotList(CK_TRUE, list, count);
    });
    for (const CK_SLOT_ID id : ids) {
        // Tested first so that no Slot is built for an id that already has one; callers may be
        // holding the existing object.
        if (!impl_->slots.contains(id)) {
            impl_->slots.emplace(id, std::make_shared<Slot>(impl_->functionLists, id, impl_->path));
        }
    }
}

std::vector<std::shared_ptr<Slot>> Pkcs11::getSlotList(bool tokenPresent)
{
    std::lock_guard lock(impl_->slotsMutex);
    refreshSlots();
    std::vector<std::shared_ptr<Slot>> result;
    result.reserve(impl_->slots.size());
    for (const auto& [id, slot] : impl_->slots) {
        // The map can still contain slots whose token has been removed, so presence is asked of
        // each slot again. Without tokenPresent those slots are returned too.
        if (!tokenPresent || slot->getToken()) {
            result.push_back(slot);
        }
    }
    return result;
}

// Looks only in the map and does not ask the module: a slot that gained its first token since the
// last refresh is not found until getSlotList or waitForSlotEvent adds it.
std::shared_ptr<Slot> Pkcs11::getSlot(CK_SLOT_ID slotId) noexcept
{
    // Locking a mutex can throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        std::lock_guard lock(impl_->slotsMutex);
        const auto found = impl_->slots.find(slotId);
        return found == impl_->slots.end() ? nullptr : found->second;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<Slot> Pkcs11::waitForSlotEvent()
{
    CK_SLOT_ID slotId = 0;
    for (;;) {
        try {
            // Flags of 0 make the call block. slotsMutex is not held here, otherwise getSlotList
            // and getSlot would hang in other threads until the next event. Errors other than an
            // absent token leave the loop and reach the caller.
            impl_->functionLists.waitForSlotEvent(0, &slotId, nullptr);
            break;
        } catch (const TokenNotPresentException&) {
            // Not an event the callers care for: keep waiting.
        }
    }
    CK_SLOT_INFO info{};
    impl_->functionLists.getSlotInfo(slotId, &info);

    // Taken only after the slot information has been read, and kept through update, so that two
    // waiting threads cannot update the same Slot at once.
    std::lock_guard lock(impl_->slotsMutex);
    auto found = impl_->slots.find(slotId);
    if (found == impl_->slots.end()) {
        // The event may concern a slot that refreshSlots has not listed, so it is added here.
        found = impl_->slots.emplace(slotId, std::make_shared<Slot>(impl_->functionLists, slotId, impl_->path)).first;
    }
    found->second->update(info);
    return found->second;
}

} // namespace vondrel::pkcs11
