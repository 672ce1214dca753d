#include "token/ActiveEngine.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "core/KestrixException.h"
#include "token/Translation.h"
#include "vd_engine.h"

namespace Kestrix::details {

namespace {

constexpr unsigned int kAllMethodsButRandom = ENGINE_METHOD_ALL & ~ENGINE_METHOD_RAND;

[[noreturn]] void failStart(const char* message)
{
    throw OpensslError(ErrorText{message, tr(message)});
}

ENGINE* startEngine()
{
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) == 0) {
        failStart("Can't init openssl");
    }
    // An engine still bound in this process (an earlier object's, kept alive
    // by keys that outlived it) is taken as it is: loading a second one
    // would fail.
    if (vd_eng_get_engine() == nullptr && vd_eng_load_engine() == 0) {
        failStart("Can't load vdengine");
    }
    ENGINE* engine = vd_eng_get_engine();
    if (engine == nullptr) {
        failStart("Can't get vdengine");
    }
    if (ENGINE_init(engine) == 0) {
        // An engine that could not start is not left bound for the next
        // attempt to find.
        vd_eng_unload_engine();
        failStart("Can't init vdengine");
    }
    ENGINE_set_default(engine, kAllMethodsButRandom);
    return engine;
}

} // namespace

ActiveEngine::ActiveEngine() : engine_(startEngine()) {}

ActiveEngine::~ActiveEngine()
{
    // What fails here (references that outlive the engine) is nobody's to
    // handle; it must not stay on the error queue of the host's thread.
    ERR_set_mark();
    ENGINE_finish(engine_);
    vd_eng_unload_engine();
    ERR_pop_to_mark();
}

} // namespace Kestrix::details
