// A PKCS #11 module opened with dlopen, with its standard function list and
// the vendor lists it exports; closed at the end of the scope.
#pragma once

#include <cstring>
#include <filesystem>

#include "pkcs11/VendorDefinitions.h"

namespace TestToken {

class LoadedModule {
public:
    explicit LoadedModule(const std::filesystem::path& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    CK_FUNCTION_LIST* operator->() const { return functions_; }
    CK_FUNCTION_LIST* functions() const { return functions_; }
    void* symbol(const char* name) const;

    // The vendor lists, or null when the module lacks the getter; a failing
    // getter throws std::runtime_error.
    vondrel::pkcs11::ExtendedFunctionList* extendedList() const;
    vondrel::pkcs11::JcFunctionList* jcList() const;

private:
    void* handle_;
    CK_FUNCTION_LIST* functions_ = nullptr;
};

// A vendor entry, cast to its signature (the lists hold them untyped; the
// other vendor's list is packed, so its entries are read unaligned).
template <class Function>
Function extendedEntry(const vondrel::pkcs11::ExtendedFunctionList* list, std::size_t entry)
{
    return reinterpret_cast<Function>(list->entries[entry]);
}

template <class Function>
Function jcEntry(const vondrel::pkcs11::JcFunctionList* list, std::size_t entry)
{
    vondrel::pkcs11::VendorEntry pointer;
    std::memcpy(&pointer, reinterpret_cast<const char*>(list) + 2 + 8 * entry, sizeof pointer);
    return reinterpret_cast<Function>(pointer);
}

} // namespace TestToken
