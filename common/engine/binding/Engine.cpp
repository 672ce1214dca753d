// Binding the engine to an ENGINE object, its init, finish and destroy,
// the method selectors and the static and dynamic ways in.
#include "vd_engine.h"

#include "symmetric/Ciphers.h"
#include "base/CryptHandle.h"
#include "symmetric/Digests.h"
#include "keys/EcKeyMethod.h"
#include "base/GostErrors.h"
#include "binding/Methods.h"
#include "p11/RandMethod.h"
#include "keys/RsaMethod.h"
#include "standalone/Standalone.h"
#include "base/XtengErrors.h"

#include <openssl/obj_mac.h>

#include <array>
#include <cstring>

namespace {

using namespace vdengine;

constexpr const char* kEngineId = "vdengine";
constexpr const char* kEngineName = "Vondrel engine";
constexpr unsigned long kMagmaMacGate = 0x10101007UL;

// The key types served, in the order of the selectors' NID list.
constexpr std::array<int, 9> kServedNids{EVP_PKEY_RSA,
                                         EVP_PKEY_EC,
                                         NID_id_GostR3410_2001,
                                         NID_id_Gost28147_89_MAC,
                                         NID_id_GostR3410_2012_256,
                                         NID_id_GostR3410_2012_512,
                                         NID_gost_mac_12,
                                         NID_kuznyechik_mac,
                                         NID_magma_mac};

struct MethodNames {
    int nid;
    const char* pemString;
    const char* info;
};

// The order init builds the methods in (finish frees them in reverse).
constexpr std::array<MethodNames, 9> kBuildOrder{{
    {NID_id_GostR3410_2001, "gost2001", "GOST R 34.10-2001"},
    {NID_id_GostR3410_2012_256, "gost2012_256", "GOST R 34.10-2012 with 256 bit modulus"},
    {NID_id_GostR3410_2012_512, "gost2012_512", "GOST R 34.10-2012 with 512 bit modulus"},
    {NID_id_Gost28147_89_MAC, "gost-mac", "GOST 28147-89 MAC"},
    {NID_gost_mac_12, "gost-mac-12", "GOST 28147-89 MAC with 2012 params"},
    {NID_magma_mac, "magma-mac", "GOST 34.13-2018 MAC with GOST 34.12-2018 Magma cipher"},
    {NID_kuznyechik_mac, "kuznyechik-mac", "GOST 34.13-2018 MAC with GOST 34.12-2018 Kuznechik cipher"},
    // The copies of OpenSSL's methods take pem strings of their own.
    {EVP_PKEY_RSA, nullptr, "Default RSA ameth"},
    {EVP_PKEY_EC, nullptr, "Default EC ameth"},
}};

ENGINE* boundEngine = nullptr;
bool standalone = false;
// The static way in: whether the engine got into OpenSSL's engine list, and
// whether the reference ENGINE_new gave is still to be dropped.
bool listed = false;
bool creationReference = false;

std::array<EVP_PKEY_ASN1_METHOD*, kServedNids.size()> asn1Methods{};
std::array<EVP_PKEY_METHOD*, kServedNids.size()> pkeyMethods{};

bool magmaMacServed()
{
    return OpenSSL_version_num() > kMagmaMacGate;
}

int servedCount()
{
    return magmaMacServed() ? static_cast<int>(kServedNids.size()) : static_cast<int>(kServedNids.size()) - 1;
}

// The place of a served NID in the selectors' list, or -1.
int slotOf(int nid)
{
    for (int i = 0; i < servedCount(); ++i)
        if (kServedNids[static_cast<size_t>(i)] == nid)
            return i;
    return -1;
}

int selectPkeyMethod(ENGINE*, EVP_PKEY_METHOD** method, const int** nids, int nid)
{
    if (method == nullptr) {
        *nids = kServedNids.data();
        return servedCount();
    }
    const int slot = slotOf(nid);
    *method = slot >= 0 ? pkeyMethods[static_cast<size_t>(slot)] : nullptr;
    return slot >= 0 ? 1 : 0;
}

int selectAsn1Method(ENGINE*, EVP_PKEY_ASN1_METHOD** method, const int** nids, int nid)
{
    if (method == nullptr) {
        *nids = kServedNids.data();
        return servedCount();
    }
    const int slot = slotOf(nid);
    *method = slot >= 0 ? asn1Methods[static_cast<size_t>(slot)] : nullptr;
    return slot >= 0 ? 1 : 0;
}

void freeMethods()
{
    for (auto it = kBuildOrder.rbegin(); it != kBuildOrder.rend(); ++it) {
        const int slot = slotOf(it->nid);
        if (slot < 0)
            continue;
        EVP_PKEY_meth_free(pkeyMethods[static_cast<size_t>(slot)]);
        pkeyMethods[static_cast<size_t>(slot)] = nullptr;
    }
    for (auto it = kBuildOrder.rbegin(); it != kBuildOrder.rend(); ++it) {
        const int slot = slotOf(it->nid);
        if (slot < 0)
            continue;
        EVP_PKEY_asn1_free(asn1Methods[static_cast<size_t>(slot)]);
        asn1Methods[static_cast<size_t>(slot)] = nullptr;
    }
}

int engineInit(ENGINE*)
{
    for (const MethodNames& names : kBuildOrder) {
        const int slot = slotOf(names.nid);
        if (slot >= 0
            && !vd_eng_new_asn1_meth(names.nid, &asn1Methods[static_cast<size_t>(slot)], names.pemString, names.info)) {
            freeMethods();
            return 0;
        }
    }
    for (const MethodNames& names : kBuildOrder) {
        const int slot = slotOf(names.nid);
        if (slot >= 0 && !vd_eng_new_pkey_meth(names.nid, &pkeyMethods[static_cast<size_t>(slot)], 0)) {
            freeMethods();
            return 0;
        }
    }
    if (!vd_eng_crypt_start()) {
        freeMethods();
        return 0;
    }
    return 1;
}

int engineFinish(ENGINE*)
{
    vd_eng_crypt_stop();
    freeMethods();
    return 1;
}

void releaseBindResources(ENGINE* engine, bool withStandalonePart, bool& released)
{
    released = vd_eng_rand_stop() && released;
    if (withStandalonePart)
        released = vd_eng_standalone_destroy(engine) && released;
    released = vd_eng_release_digests(engine) && released;
    released = vd_eng_release_ciphers(engine) && released;
    vd_eng_free_ec_key_method();
    vd_eng_free_rsa_method();
    ERR_unload_XTENG_strings();
    vd_eng_gost_err_unload();
}

int engineDestroy(ENGINE* engine)
{
    boundEngine = nullptr;
    listed = false;
    creationReference = false;
    const bool withStandalonePart = standalone;
    standalone = false;
    bool released = true;
    releaseBindResources(engine, withStandalonePart, released);
    return released ? 1 : 0;
}

int bind(ENGINE* engine, bool withStandalonePart, bool publishNames)
{
    if (!ENGINE_set_name(engine, kEngineName) || !ENGINE_set_flags(engine, ENGINE_FLAGS_NO_REGISTER_ALL)
        || !ENGINE_set_pkey_meths(engine, selectPkeyMethod) || !ENGINE_set_pkey_asn1_meths(engine, selectAsn1Method)
        || !ENGINE_set_init_function(engine, engineInit) || !ENGINE_set_finish_function(engine, engineFinish))
        return 0;

    vd_eng_gost_err_load();
    ERR_load_XTENG_strings();

    // Each step that went through adds its undo; a failing step runs them
    // all, latest first.
    constexpr int kSteps = 6;
    void (*undo[kSteps])(ENGINE*) = {};
    int done = 0;
    undo[done++] = [](ENGINE*) {
        ERR_unload_XTENG_strings();
        vd_eng_gost_err_unload();
    };
    auto fail = [&] {
        while (done > 0)
            undo[--done](engine);
        return 0;
    };
    if (!vd_eng_make_rsa_method())
        return fail();
    undo[done++] = [](ENGINE*) { vd_eng_free_rsa_method(); };
    EC_KEY_METHOD* ecKeyMethod = nullptr;
    if (!vd_eng_make_ec_key_method(&ecKeyMethod))
        return fail();
    undo[done++] = [](ENGINE*) { vd_eng_free_ec_key_method(); };
    if (!vd_eng_make_ciphers(engine, publishNames))
        return fail();
    undo[done++] = [](ENGINE* e) { vd_eng_release_ciphers(e); };
    if (!vd_eng_make_digests(engine, publishNames))
        return fail();
    undo[done++] = [](ENGINE* e) { vd_eng_release_digests(e); };
    if (withStandalonePart) {
        // A half-made standalone part is taken down by its own destroy.
        undo[done++] = [](ENGINE* e) { vd_eng_standalone_destroy(e); };
        if (!vd_eng_standalone_bind(engine))
            return fail();
    }
    if (!vd_eng_rand_start())
        return fail();
    if (!ENGINE_set_destroy_function(engine, engineDestroy)) {
        bool released = true;
        releaseBindResources(engine, withStandalonePart, released);
        return 0;
    }
    boundEngine = engine;
    standalone = withStandalonePart;
    return 1;
}

// Whether OpenSSL's engine list holds an engine of this id: another copy of
// this engine, such as its shared object loaded through an OpenSSL
// configuration. The list is walked because ENGINE_by_id would load an
// engine of that id from a directory when the list has none.
bool idListed()
{
    for (ENGINE* other = ENGINE_get_first(); other != nullptr; other = ENGINE_get_next(other)) {
        const char* id = ENGINE_get_id(other);
        if (id != nullptr && std::strcmp(id, kEngineId) == 0) {
            ENGINE_free(other);
            return true;
        }
    }
    return false;
}

// With the id taken by another copy, the names of the digests and ciphers
// stay that copy's: taking them over would leave them removed when this
// copy goes, under the other copy's users.
int createEngine(ENGINE* engine, bool withStandalonePart, bool idTaken)
{
    if (boundEngine != nullptr) {
        XTENG_RAISE(xteng::engine_has_been_already_created);
        return 0;
    }
    return ENGINE_set_id(engine, kEngineId) && bind(engine, withStandalonePart, !idTaken) ? 1 : 0;
}

// Drops the references the default tables hold, so that removing the
// engine can free it.
void unregisterDefaults(ENGINE* engine)
{
    ENGINE_unregister_pkey_asn1_meths(engine);
    ENGINE_unregister_pkey_meths(engine);
    ENGINE_unregister_digests(engine);
    ENGINE_unregister_ciphers(engine);
    ENGINE_unregister_RSA(engine);
    ENGINE_unregister_EC(engine);
    ENGINE_unregister_DSA(engine);
    ENGINE_unregister_DH(engine);
    ENGINE_unregister_RAND(engine);
}

} // namespace

extern "C" {

ENGINE* vd_eng_get_engine(void)
{
    return boundEngine;
}

int vd_eng_load_engine(void)
{
    ENGINE* engine = ENGINE_new();
    if (engine == nullptr)
        return 0;
    // The list takes one engine per id; beside another copy this one works
    // unlisted, reached through vd_eng_get_engine and the default tables.
    const bool idTaken = idListed();
    if (!createEngine(engine, false, idTaken) || (!idTaken && !ENGINE_add(engine))) {
        ENGINE_free(engine);
        return 0;
    }
    listed = !idTaken;
    creationReference = true;
    return 1;
}

int vd_eng_unload_engine(void)
{
    ENGINE* engine = boundEngine;
    if (engine == nullptr) {
        XTENG_RAISE(xteng::engine_has_not_been_initialized);
        return 0;
    }
    unregisterDefaults(engine);
    // A second call, after references kept the engine alive, drops nothing
    // more than the first did.
    if (listed) {
        if (!ENGINE_remove(engine))
            return 0;
        listed = false;
    }
    if (creationReference) {
        creationReference = false;
        if (!ENGINE_free(engine))
            return 0;
    }
    if (boundEngine != nullptr) {
        XTENG_RAISE(xteng::references_remained);
        return 0;
    }
    return 1;
}

int engine_bind(ENGINE* engine, const char* id, const dynamic_fns* fns)
{
    if (ENGINE_get_static_state() != fns->static_state) {
        CRYPTO_set_mem_functions(fns->mem_fns.malloc_fn, fns->mem_fns.realloc_fn, fns->mem_fns.free_fn);
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    }
    if (id != nullptr && std::strcmp(id, kEngineId) != 0) {
        XTENG_RAISE(xteng::wrong_engine_id);
        return 0;
    }
    return createEngine(engine, true, idListed());
}

} // extern "C"
