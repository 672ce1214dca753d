// The entry points OpenSSL's dynamic-engine loader looks up in the engine's
// shared object.
#include "vd_engine.h"

extern "C" {

__attribute__((visibility("default"))) int bind_engine(ENGINE* engine, const char* id, const dynamic_fns* fns)
{
    return engine_bind(engine, id, fns);
}

__attribute__((visibility("default"))) unsigned long v_check(unsigned long version)
{
    return version >= OSSL_DYNAMIC_OLDEST ? OSSL_DYNAMIC_VERSION : 0;
}

} // extern "C"
