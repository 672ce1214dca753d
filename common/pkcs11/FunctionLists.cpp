#include "pkcs11/FunctionLists.h"

#include <cstring>

#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {

namespace {

void check(CK_RV rv)
{
    if (rv != CKR_OK) {
        throwPkcs11Exception(rv);
    }
}

std::size_t entryOffset(const ExtendedFunctionList*, std::size_t entry) { return extendedEntryOffset(entry); }
std::size_t entryOffset(const JcFunctionList*, std::size_t entry) { return jcEntryOffset(entry); }

// The entry's pointer, copied out byte-wise: the other vendor's list is
// packed, so its pointers sit at odd addresses.
template <typename Entry, typename List>
Entry vendorEntry(const List* list, std::size_t entry)
{
    if (list == nullptr) {
        throw FunctionNotSupportedException();
    }
    Entry function = nullptr;
    std::memcpy(&function, reinterpret_cast<const unsigned char*>(list) + entryOffset(list, entry),
                sizeof function);
    // A list with a hole must not take the whole process down (the PAM
    // module runs inside su and sudo).
    if (function == nullptr) {
        throw FunctionNotSupportedException();
    }
    return function;
}

template <typename Function>
Function standardEntry(Function function)
{
    if (function == nullptr) {
        throw FunctionNotSupportedException();
    }
    return function;
}

} // namespace

#define VONDREL_PKCS11_DEFINE_WRAPPER(name, function, parameters, arguments) \
    void FunctionLists::name parameters const { check(standardEntry(functionList_->function) arguments); }
VONDREL_PKCS11_FUNCTIONS(VONDREL_PKCS11_DEFINE_WRAPPER)
#undef VONDREL_PKCS11_DEFINE_WRAPPER

#define VONDREL_PKCS11_DEFINE_VENDOR_WRAPPER(name, list, entry, type, parameters, arguments)         \
    void FunctionLists::name parameters const                                                         \
    {                                                                                                 \
        check(vendorEntry<vendor::type>(get##list##FunctionList(), vendor::entry) arguments);         \
    }
VONDREL_PKCS11_VENDOR_FUNCTIONS(VONDREL_PKCS11_DEFINE_VENDOR_WRAPPER)
#undef VONDREL_PKCS11_DEFINE_VENDOR_WRAPPER

} // namespace vondrel::pkcs11
