#include "standalone/StandaloneModule.h"

#include "standalone/DynamicLibrary.h"
#include "p11/RandMethod.h"
#include "vd_engine_p11.h"
#include "base/XtengErrors.h"

#include <cstdlib>


namespace vdengine {

namespace {

// Plain data on purpose: a destructor would run at exit before OpenSSL's
// own cleanup destroys the engine, and close the module under it.
struct ModuleState {
    void* library = nullptr;
    CK_FUNCTION_LIST_PTR functions = nullptr;
    // Set when this part's C_Initialize brought the module up, so that
    // destroy finalises it; a module found initialised belongs to someone
    // else in the process.
    bool initialisedHere = false;
};

ModuleState state;
bool exitHandlerRegistered = false;

// A module's own static objects are destroyed at exit before OpenSSL's
// cleanup destroys the engine (they were made later), so finalising then
// would call into a module that is half gone. This handler, registered
// once a module is up, runs before those destructors: it gives back the
// random session and finalises the module; destroy then only unloads it.
void finaliseAtExit()
{
    if (state.functions == nullptr)
        return;
    vd_eng_rand_set_source(nullptr);
    if (state.initialisedHere)
        state.functions->C_Finalize(nullptr);
    state.initialisedHere = false;
    state.functions = nullptr;
}

CK_RV initialize(CK_FUNCTION_LIST_PTR functions)
{
    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    return functions->C_Initialize(&arguments);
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
    rv = initialize(functions);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        vd_eng_standalone_raise_rv(rv);
        return fail();
    }
    state.initialisedHere = rv == CKR_OK;
    state.functions = functions;
    state.library = library.release();
    if (!exitHandlerRegistered)
        exitHandlerRegistered = std::atexit(finaliseAtExit) == 0;
    return 1;
}

int vd_eng_standalone_unload_module()
{
    if (state.functions != nullptr && state.initialisedHere) {
        const CK_RV rv = state.functions->C_Finalize(nullptr);
        if (rv != CKR_OK && rv != CKR_CRYPTOKI_NOT_INITIALIZED) {
            vd_eng_standalone_raise_rv(rv);
            return 0;
        }
    }
    state.functions = nullptr;
    state.initialisedHere = false;
    if (state.library != nullptr) {
        if (!vd_eng_dl_close(state.library))
            return 0;
        state.library = nullptr;
    }
    return 1;
}

} // namespace vdengine
