/*
 * Opens SoftHSM2 and asks its C_GetFunctionList for the function list, which points into the
 * library and so is valid only while handle_ keeps it open; one shared object therefore holds
 * both.
 */
#include "module/SoftHsmLibrary.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "SoftHsmConfig.h"

namespace ForwardToken {

void SoftHsmLibrary::Closer::operator()(void* handle) const noexcept
{
    ::dlclose(handle);
}

SoftHsmLibrary::SoftHsmLibrary() : handle_(::dlopen(KestrixTest::kSoftHsmModule, RTLD_NOW | RTLD_LOCAL))
{
    if (!handle_) {
        throw std::runtime_error(std::string("cannot load SoftHSM2: ") + ::dlerror());
    }
    const auto getFunctionList =
        reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_.get(), "C_GetFunctionList"));
    // A throw here still closes the library, since handle_ is already constructed.
    if (getFunctionList == nullptr || getFunctionList(&functions_) != CKR_OK || functions_ == nullptr) {
        throw std::runtime_error("SoftHSM2 gives no function list");
    }
}

const SoftHsmLibrary& SoftHsmLibrary::instance()
{
    static const SoftHsmLibrary library;
    return library;
}

} // namespace ForwardToken
