// One loaded vendor PKCS#11 module with its function lists and its slot map.
// Held by std::shared_ptr; everything made from it (slots, tokens, sessions,
// objects) must not outlive it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pkcs11/Cryptoki.h"
#include "pkcs11/FunctionLists.h"
#include "pkcs11/Slot.h"

namespace vondrel::pkcs11 {

class Pkcs11 {
public:
    // Loads and initialises the module and lists the slots that hold a
    // token. Without initialisation arguments the module uses the operating
    // system's locking. Objects for one module share its initialisation:
    // the first initialises it (with its arguments), the last one released
    // finalises it. A module initialised by another part of the process is
    // used as it is and never finalised here.
    explicit Pkcs11(const std::string& path, CK_C_INITIALIZE_ARGS_PTR initArgs = nullptr);
    ~Pkcs11();

    Pkcs11(const Pkcs11&) = delete;
    Pkcs11& operator=(const Pkcs11&) = delete;

    // Gives up this object's share of the module: C_Finalize when it was
    // the last and the module was initialised here. On failure the object
    // still holds its share.
    void finalize();
    bool isInitialized() const noexcept;

    CK_FUNCTION_LIST_PTR getFunctionList() const noexcept;
    ExtendedFunctionList* getExtendedFunctionList() const noexcept;
    JcFunctionList* getJcFunctionList() const noexcept;
    const FunctionLists& getFunctionLists() const noexcept;
    void* getLibraryHandle() const noexcept;
    std::string getPath() const;

    // Refreshes the slot map and returns its slots, in no particular order;
    // with tokenPresent only those that hold a token.
    std::vector<std::shared_ptr<Slot>> getSlotList(bool tokenPresent);
    // Empty for an id not in the map, and on any error.
    std::shared_ptr<Slot> getSlot(CK_SLOT_ID slotId) noexcept;
    // Blocks until the module reports a slot event; returns the slot, brought
    // up to date. Finalising the module wakes a waiting thread with
    // CryptokiNotInitializedException.
    std::shared_ptr<Slot> waitForSlotEvent();

private:
    void refreshSlots();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vondrel::pkcs11
