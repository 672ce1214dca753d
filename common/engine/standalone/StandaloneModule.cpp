#include "standalone/StandaloneModule.h"

#include "standalone/DynamicLibrary.h"
#include "p11/RandMethod.h"
#include "vd_engine_p11.h"
#include "base/XtengErrors.h"
#include "pkcs11/ModuleRegistry.h"

#include <cstdlib>

namespace vdengine {

namespace {

// Plain data on purpose: a destructor would run at exit before OpenSSL's
// own cleanup destroys the engine, and close the module under it.
struct ModuleState {
    void* library = nullptr;
    CK_FUNCTION_LIST_PTR functions = nullptr;
    // This part's share of the module's initialisation, counted with the
    // program's other users of the same module: the last one finalises it,
    // and a module someone else brought up is never finalised here.
    vondrel::pkcs11::ModuleUse use;
};

ModuleState state;
bool exitHandlerRegistered = false;

// A module's own static objects are destroyed at exit before OpenSSL's
// cleanup destroys the engine (they were made later), so finalising then
// would call into a module that is half gone. This handler, registered
// once a module is up, runs before those destructors: it gives back the
// random session and gives up this part's share (finalising the module
// when it was the last); destroy then only unloads it.
void finaliseAtExit()
{
    if (state.functions == nullptr)
        return;
    vd_eng_rand_set_source(nullptr);
    vondrel::pkcs11::releaseModule(state.use);
    state.use = {};
    state.functions = nullptr;
}

} // namespace

CK_FUNCTION_LIST_PTR vd_eng_standalone_functions()
{
    return state.functions;
}

void vd_eng_standalone_raise_rv(CK_RV rv)
{
    XTENG_RAISE(vd_eng_p11_rv_reason(rv));
}

int vd_eng_standalone_set_pkcs11_path(ENGINE*, const char* path)
{
    if (state.library != nullptr) {
        XTENG_RAISE(xteng::value_has_been_already_set);
        return 0;
    }
    DynamicLibrary library = DynamicLibrary::open(path);
    if (!library)
        return 0;
    // Every failure from here closes the library again; a later command
    // may try another path.
    auto fail = [&library] {
        library.close();
        return 0;
    };
    auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(library.symbol("C_GetFunctionList"));
    if (getFunctionList == nullptr)
        return fail();
    CK_FUNCTION_LIST_PTR functions = nullptr;
    CK_RV rv = getFunctionList(&functions);
    if (rv == CKR_OK && functions == nullptr)
        rv = CKR_GENERAL_ERROR;
    if (rv != CKR_OK) {
        vd_eng_standalone_raise_rv(rv);
        return fail();
    }
    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    rv = vondrel::pkcs11::acquireModule(library.get(), functions, &arguments, state.use);
    if (rv != CKR_OK) {
        vd_eng_standalone_raise_rv(rv);
        return fail();
    }
    state.functions = functions;
    state.library = library.release();
    if (!exitHandlerRegistered)
        exitHandlerRegistered = std::atexit(finaliseAtExit) == 0;
    return 1;
}

int vd_eng_standalone_unload_module()
{
    if (state.functions != nullptr) {
        const CK_RV rv = vondrel::pkcs11::releaseModule(state.use);
        if (rv != CKR_OK && rv != CKR_CRYPTOKI_NOT_INITIALIZED) {
            vd_eng_standalone_raise_rv(rv);
            return 0;
        }
    }
    state.functions = nullptr;
    state.use = {};
    if (state.library != nullptr) {
        if (!vd_eng_dl_close(state.library))
            return 0;
        state.library = nullptr;
    }
    return 1;
}

} // namespace vdengine
