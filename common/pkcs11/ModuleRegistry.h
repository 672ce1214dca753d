// How many users of this program hold each PKCS#11 module. A module is one
// per process: a second C_Initialize only answers "already initialised",
// and one C_Finalize ends it for every user. So the first user initialises
// it, the last release finalises it, and a module that someone outside
// these counts initialised is never finalised here.
//
// The counts live in each program or loaded module of ours that carries
// this code; they are keyed by the dlopen handle, which is the same for
// every path that names the file. Nothing here throws or unloads: each
// user holds a dlopen reference of its own and closes it after release.
#pragma once

#include <sys/types.h>

#include <p11-kit/pkcs11.h>

namespace vondrel::pkcs11 {

// One user's hold on an initialised module; plain data, so that it can sit
// in static storage that outlives the program's destructors.
struct ModuleUse {
    void* library = nullptr;
    // The process that took the hold: a child after fork holds none of its
    // parent's.
    pid_t process = 0;
};

// Counts a user of the module (C_Initialize with the arguments for the
// first one). CKR_OK with the use filled in, also when the module answers
// CKR_CRYPTOKI_ALREADY_INITIALIZED; any other answer of the module,
// CKR_FUNCTION_NOT_SUPPORTED for a list without C_Initialize, or
// CKR_HOST_MEMORY, with nothing counted.
CK_RV acquireModule(void* library, CK_FUNCTION_LIST_PTR functions, CK_C_INITIALIZE_ARGS_PTR arguments,
                    ModuleUse& use) noexcept;

// Ends the use. C_Finalize for the last user when this program initialised
// the module: on its failure the user still counts, except for
// CKR_CRYPTOKI_NOT_INITIALIZED, which means the module is down already.
// CKR_OK for an empty use and for one taken in another process.
CK_RV releaseModule(ModuleUse& use) noexcept;

} // namespace vondrel::pkcs11
