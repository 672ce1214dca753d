/*
 * Wraps the dl calls so that a failure puts the engine's reason on OpenSSL's error queue first and
 * then attaches the loader's own text to that entry. The owning class closes its handle at most
 * once, because each successful close or move leaves the giving side null.
 */
#include "standalone/DynamicLibrary.h"

#include "base/XtengErrors.h"

#include <dlfcn.h>

namespace vdengine {

namespace {

// dlerror's text says which file or symbol and why.
void addLoaderMessage()
{
    // Reading dlerror also clears it, so the text is fetched once and kept; it is null when no dl
    // call failed.
    const char* message = dlerror();
    if (message != nullptr)
        ERR_add_error_data(1, message);
}

} // namespace

void* vd_eng_dl_open(const char* path)
{
    void* handle = dlopen(path, RTLD_NOW);
    if (handle == nullptr) {
        XTENG_RAISE(xteng::could_not_load_library);
        addLoaderMessage();
    }
    return handle;
}

void* vd_eng_dl_sym(void* handle, const char* name)
{
    // A null handle is stopped here because on Linux dlsym would take it as RTLD_DEFAULT and
    // search the whole program.
    void* address = handle != nullptr ? dlsym(handle, name) : nullptr;
    if (address == nullptr) {
        XTENG_RAISE(xteng::could_not_find_symbol_in_library);
        addLoaderMessage();
    }
    return address;
}

int vd_eng_dl_close(void* handle)
{
    if (dlclose(handle) != 0) {
        XTENG_RAISE(xteng::could_not_unload_library);
        addLoaderMessage();
        return 0;
    }
    return 1;
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        if (handle_ != nullptr)
            dlclose(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

DynamicLibrary::~DynamicLibrary()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

int DynamicLibrary::close()
{
    if (handle_ == nullptr)
        return 1;
    if (!vd_eng_dl_close(handle_))
        return 0;
    handle_ = nullptr;
    return 1;
}

} // namespace vdengine
