/* The crypto engine vdengine ("Vondrel engine") for OpenSSL's ENGINE
 * interface: GOST keys, digests and the dispatch of token-backed keys.
 *
 * The static way in: vd_eng_load_engine, then ENGINE_init and
 * ENGINE_set_default (mask 0xFFF7) on vd_eng_get_engine(); at the end
 * ENGINE_finish and vd_eng_unload_engine. Every function returns 1 on
 * success and 0 on failure with the reason on OpenSSL's error queue. */
#ifndef VD_ENGINE_H
#define VD_ENGINE_H

#include <openssl/engine.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates, binds and registers the one engine of the process. When the
 * engine list already holds an engine of its id (another copy of this
 * engine, its shared object loaded through an OpenSSL configuration, say),
 * it stays out of the list and leaves the digest and cipher names to that
 * copy; it works all the same through vd_eng_get_engine. */
int vd_eng_load_engine(void);
/* Takes the engine out of the engine list and the default tables and frees
 * it; 0 with references_remained while other references keep it alive.
 * Called again then, it takes away nothing more. */
int vd_eng_unload_engine(void);
/* The bound engine or null; no reference is taken. */
ENGINE* vd_eng_get_engine(void);

/* The dynamic-engine bind entry (the loader's bind_engine calls it). */
int engine_bind(ENGINE* engine, const char* id, const dynamic_fns* fns);

#ifdef __cplusplus
}
#endif

#endif
