// The standalone part's control commands and its place in the ENGINE.
#include "standalone/Standalone.h"

#include "p11/RandMethod.h"
#include "standalone/StandaloneKeys.h"
#include "standalone/StandaloneModule.h"
#include "standalone/StandaloneRandToken.h"
#include "base/XtengErrors.h"

#include <cstring>

namespace vdengine {

namespace {

// The values must stay contiguous, because handle_ctrl accepts a command by testing it against the
// first and last of them.
enum Command : int { enableRand = 200, pkcs11Path = 201, randToken = 202 };

// OpenSSL expects this table in ascending order of number and ended by the zero entry. The string
// flag makes it hand the value over as text, which handle_ctrl then reads from its pointer
// argument.
const ENGINE_CMD_DEFN kCommands[] = {
    {enableRand, "enable_rand", "Enable rand method", ENGINE_CMD_FLAG_STRING},
    {pkcs11Path, "pkcs11_path", "Path to PKCS#11 library", ENGINE_CMD_FLAG_STRING},
    {randToken, "rand_token", "Rand token URI", ENGINE_CMD_FLAG_STRING},
    {0, nullptr, nullptr, 0},
};

// Passing null takes the random method off the ENGINE again.
int switchRandom(ENGINE* engine, int on)
{
    return ENGINE_set_RAND(engine, on ? vd_eng_rand_method() : nullptr);
}

// "yes" or "no", exactly.
int bool_caller(ENGINE* engine, const char* text, int (*call)(ENGINE*, int))
{
    if (std::strcmp(text, "yes") == 0)
        return call(engine, 1);
    if (std::strcmp(text, "no") == 0)
        return call(engine, 0);
    XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
    return 0;
}

// The number is checked before the argument, so an unknown command reports wrong_ctrl even when
// its text is null.
int handle_ctrl(ENGINE* engine, int command, long /*number*/, void* argument, void (*)(void))
{
    if (command < enableRand || command > randToken) {
        XTENG_RAISE(xteng::wrong_ctrl);
        return 0;
    }
    const char* text = static_cast<const char*>(argument);
    if (text == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    switch (command) {
    case enableRand:
        return bool_caller(engine, text, switchRandom);
    case pkcs11Path:
        return vd_eng_standalone_set_pkcs11_path(engine, text);
    // Only randToken can arrive here, thanks to the range check above. A new command needs its own
    // case as well as a wider range.
    default:
        return vd_eng_standalone_set_rand_token(engine, text);
    }
}

} // namespace

// The chain stops at the first setter that fails, and those before it stay installed.
int vd_eng_standalone_bind(ENGINE* engine)
{
    return ENGINE_set_load_privkey_function(engine, vd_eng_standalone_load_private_key)
                   && ENGINE_set_load_pubkey_function(engine, vd_eng_standalone_load_public_key)
                   && ENGINE_set_cmd_defns(engine, kCommands) && ENGINE_set_ctrl_function(engine, handle_ctrl)
               ? 1
               : 0;
}

int vd_eng_standalone_destroy(ENGINE* engine)
{
    // The module goes first: if it cannot be finalised or closed, the control function and command
    // table stay in place.
    if (!vd_eng_standalone_unload_module())
        return 0;
    // Both results are taken before they are combined, so the table is removed even if removing
    // the control function fails.
    const int ctrlRemoved = ENGINE_set_ctrl_function(engine, nullptr);
    const int commandsRemoved = ENGINE_set_cmd_defns(engine, nullptr);
    return ctrlRemoved && commandsRemoved ? 1 : 0;
}

} // namespace vdengine
