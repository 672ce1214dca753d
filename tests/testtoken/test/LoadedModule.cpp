/*
 * Loads a PKCS #11 module and fetches its function lists by exported name. The constructor either
 * ends with a usable standard list or throws, so the accessors need no null check; the vendor
 * lists are looked up afresh at each call.
 */
#include "LoadedModule.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <dlfcn.h>

namespace TestToken {

LoadedModule::LoadedModule(const std::filesystem::path& path) : handle_(::dlopen(path.c_str(), RTLD_NOW))
{
    if (!handle_)
        throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(symbol("C_GetFunctionList"));
    // The destructor does not run for an object whose constructor throws, so the handle has to be
    // closed here.
    if (!getList || getList(&functions_) != CKR_OK || !functions_) {
        ::dlclose(handle_);
        throw std::runtime_error("no function list in " + path.string());
    }
}

LoadedModule::~LoadedModule()
{
    ::dlclose(handle_);
}

void* LoadedModule::symbol(const char* name) const
{
    return ::dlsym(handle_, name);
}

vondrel::pkcs11::ExtendedFunctionList* LoadedModule::extendedList() const
{
    auto get = reinterpret_cast<vondrel::pkcs11::ExtendedGetFunctionList>(symbol("C_EX_GetFunctionListExtended"));
    vondrel::pkcs11::ExtendedFunctionList* list = nullptr;
    // A missing getter skips the call and leaves the list null; only a getter that is present and
    // fails gets to the throw.
    if (get && get(&list) != CKR_OK)
        throw std::runtime_error("C_EX_GetFunctionListExtended failed");
    return list;
}

vondrel::pkcs11::JcFunctionList* LoadedModule::jcList() const
{
    auto get = reinterpret_cast<vondrel::pkcs11::JcGetFunctionList>(symbol("JC_GetFunctionList"));
    vondrel::pkcs11::JcFunctionList* list = nullptr;
    if (get && get(&list) != CKR_OK)
        throw std::runtime_error("JC_GetFunctionList failed");
    return list;
}

} // namespace TestToken
