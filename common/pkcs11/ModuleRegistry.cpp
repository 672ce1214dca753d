#include "pkcs11/ModuleRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace vondrel::pkcs11 {

namespace {

struct Entry {
    void* library;
    CK_FUNCTION_LIST_PTR functions;
    // The process the count belongs to: a child after fork starts afresh
    // and must initialise the module for itself.
    pid_t process;
    unsigned long users;
    // False when the module was found initialised by someone else.
    bool initialisedHere;
};

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

// Never destroyed: users release from exit handlers and from destructors
// of static objects, in an order nobody controls.
Registry& registry() noexcept
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const instance = ::new (storage) Registry();
    return *instance;
}

// The buffer goes with the last entry: a module of ours (the wrapper, the
// engine) may be unloaded after its last release, taking the only pointer
// to it along.
void eraseEntry(std::vector<Entry>& entries, std::vector<Entry>::iterator entry)
{
    entries.erase(entry);
    if (entries.empty()) {
        std::vector<Entry>().swap(entries);
    }
}

std::vector<Entry>::iterator findEntry(std::vector<Entry>& entries, void* library, pid_t process)
{
    return std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.library == library && entry.process == process;
    });
}

} // namespace

CK_RV acquireModule(void* library, CK_FUNCTION_LIST_PTR functions, CK_C_INITIALIZE_ARGS_PTR arguments,
                    ModuleUse& use) noexcept
{
    if (library == nullptr || functions == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    if (functions->C_Initialize == nullptr) {
        return CKR_FUNCTION_NOT_SUPPORTED;
    }
    const pid_t process = ::getpid();
    Registry& counts = registry();
    // Held over C_Initialize, so that a second user waits for the first
    // one's initialisation instead of finding it half done.
    std::lock_guard lock(counts.mutex);
    auto found = findEntry(counts.entries, library, process);
    if (found == counts.entries.end()) {
        // Counts a parent left behind in this child are no longer true.
        std::erase_if(counts.entries, [&](const Entry& entry) { return entry.library == library; });
        try {
            counts.entries.reserve(counts.entries.size() + 1);
        } catch (const std::bad_alloc&) {
            return CKR_HOST_MEMORY;
        }
        const CK_RV rv = functions->C_Initialize(arguments);
        if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            return rv;
        }
        found = counts.entries.insert(counts.entries.end(), Entry{library, functions, process, 0, rv == CKR_OK});
    }
    ++found->users;
    use = ModuleUse{library, process};
    return CKR_OK;
}

CK_RV releaseModule(ModuleUse& use) noexcept
{
    if (use.library == nullptr) {
        return CKR_OK;
    }
    // A hold inherited over fork: the module's state in this child is a
    // copy of the parent's, which the parent still uses and finalises.
    if (use.process != ::getpid()) {
        use = ModuleUse{};
        return CKR_OK;
    }
    Registry& counts = registry();
    std::lock_guard lock(counts.mutex);
    const auto found = findEntry(counts.entries, use.library, use.process);
    if (found == counts.entries.end()) {
        use = ModuleUse{};
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (found->users > 1 || !found->initialisedHere) {
        if (--found->users == 0) {
            eraseEntry(counts.entries, found);
        }
        use = ModuleUse{};
        return CKR_OK;
    }
    // A module without the entry cannot be brought down: it stays counted,
    // and so loaded.
    const CK_RV rv = found->functions->C_Finalize != nullptr ? found->functions->C_Finalize(nullptr)
                                                             : CKR_FUNCTION_NOT_SUPPORTED;
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_NOT_INITIALIZED) {
        return rv;
    }
    eraseEntry(counts.entries, found);
    use = ModuleUse{};
    return rv;
}

} // namespace vondrel::pkcs11
