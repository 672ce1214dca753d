// The engine bound statically in a process that also loads the engine's
// shared object through OpenSSL's dynamic loader, as a host's OpenSSL
// configuration does, in either order. The copy that comes second works
// without taking the other's place in the engine list or its digest and
// cipher names, and going away it leaves the first copy as it was.
#include "EngineTestSupport.h"
#include "vd_engine.h"

#include <openssl/engine.h>
#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <string>

namespace enginetest {
namespace {

const std::string kSharedObject = std::string(KESTRIX_BUILD_DIR) + "/common/engine/vdengine.so";

// The engine's shared object loaded through the "dynamic" engine, with
// LIST_ADD 2 (must be listed, as a configuration asks) or 1 (listed if it
// can be), initialised and made the default for everything. Taken down
// again at the end.
class SharedObjectEngine {
public:
    explicit SharedObjectEngine(const char* listAdd) : engine_(ENGINE_by_id("dynamic"))
    {
        if (engine_ == nullptr || !ENGINE_ctrl_cmd_string(engine_, "SO_PATH", kSharedObject.c_str(), 0)
            || !ENGINE_ctrl_cmd_string(engine_, "LIST_ADD", listAdd, 0)
            || !ENGINE_ctrl_cmd_string(engine_, "LOAD", nullptr, 0) || !ENGINE_init(engine_)) {
            ADD_FAILURE() << "the shared object did not load: " << drainErrors();
            return;
        }
        initialised_ = true;
        ENGINE_set_default(engine_, ENGINE_METHOD_ALL);
    }
    SharedObjectEngine(const SharedObjectEngine&) = delete;
    SharedObjectEngine& operator=(const SharedObjectEngine&) = delete;
    ~SharedObjectEngine()
    {
        if (engine_ == nullptr)
            return;
        ENGINE_unregister_pkey_asn1_meths(engine_);
        ENGINE_unregister_pkey_meths(engine_);
        ENGINE_unregister_digests(engine_);
        ENGINE_unregister_ciphers(engine_);
        if (initialised_)
            ENGINE_finish(engine_);
        ENGINE_remove(engine_);
        ENGINE_free(engine_);
        ERR_clear_error();
    }

    ENGINE* get() const { return engine_; }

private:
    ENGINE* engine_;
    bool initialised_ = false;
};

// The engine registered for the digest in OpenSSL's default table.
ENGINE* digestEngine(int nid)
{
    ENGINE* engine = ENGINE_get_digest_engine(nid);
    if (engine != nullptr)
        ENGINE_finish(engine);
    return engine;
}

ENGINE* listedEngine()
{
    ENGINE* engine = ENGINE_by_id("vdengine");
    ERR_clear_error();
    if (engine != nullptr)
        ENGINE_free(engine);
    return engine;
}

struct Names {
    const EVP_MD* digest;
    const EVP_CIPHER* cipher;
    const EVP_CIPHER* alias;

    static Names now()
    {
        return {EVP_get_digestbyname("md_gost12_256"), EVP_get_cipherbyname("kuznyechik-cbc"),
                EVP_get_cipherbyname("gost28147-cfb")};
    }
    bool operator==(const Names&) const = default;
};

// The static engine as the default: a GOST key made and used through it.
void expectServesAsTheDefault(ENGINE* engine)
{
    ASSERT_EQ(ENGINE_init(engine), 1) << drainErrors();
    ENGINE_set_default(engine, 0xFFF7);
    EXPECT_EQ(digestEngine(NID_id_GostR3411_2012_256), engine);
    Pkey key = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    ASSERT_NE(key, nullptr) << drainErrors();
    const Bytes message{'s', 'i', 'g', 'n'};
    const Bytes signature = digestSign(key.get(), nullptr, message);
    EXPECT_EQ(digestVerify(key.get(), nullptr, message, signature), 1) << drainErrors();
    key.reset();
    EXPECT_EQ(ENGINE_finish(engine), 1);
}

TEST(EngineBesideItsSharedObject, LoadedSecondItStaysUnlistedAndLeavesTheNamesToTheSharedObject)
{
    SharedObjectEngine shared("2");
    ASSERT_NE(shared.get(), nullptr);
    ASSERT_EQ(listedEngine(), shared.get());
    const Names sharedNames = Names::now();
    ASSERT_NE(sharedNames.digest, nullptr);
    ASSERT_NE(sharedNames.cipher, nullptr);
    ASSERT_NE(sharedNames.alias, nullptr);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(vd_eng_load_engine(), 1) << drainErrors();
        ENGINE* engine = vd_eng_get_engine();
        ASSERT_NE(engine, nullptr);
        EXPECT_NE(engine, shared.get());
        EXPECT_EQ(listedEngine(), shared.get());
        EXPECT_EQ(Names::now(), sharedNames);
        expectServesAsTheDefault(engine);

        EXPECT_EQ(vd_eng_unload_engine(), 1) << drainErrors();
        EXPECT_EQ(vd_eng_get_engine(), nullptr);
        EXPECT_EQ(listedEngine(), shared.get());
        EXPECT_EQ(Names::now(), sharedNames);
        EXPECT_EQ(digestEngine(NID_id_GostR3411_2012_256), shared.get());
    }
}

TEST(EngineBesideItsSharedObject, LoadedFirstItKeepsItsPlaceAndItsNamesWhenTheSharedObjectComesAndGoes)
{
    ASSERT_EQ(vd_eng_load_engine(), 1) << drainErrors();
    ENGINE* engine = vd_eng_get_engine();
    const Names ownNames = Names::now();
    ASSERT_NE(ownNames.digest, nullptr);
    {
        // Only listed if it can be: the loader then gives it unlisted.
        SharedObjectEngine shared("1");
        ASSERT_NE(shared.get(), nullptr);
        EXPECT_NE(shared.get(), engine);
        EXPECT_EQ(listedEngine(), engine);
        EXPECT_EQ(Names::now(), ownNames);
    }
    EXPECT_EQ(listedEngine(), engine);
    EXPECT_EQ(Names::now(), ownNames);
    expectServesAsTheDefault(engine);
    EXPECT_EQ(vd_eng_unload_engine(), 1) << drainErrors();
    EXPECT_EQ(Names::now(), (Names{nullptr, nullptr, nullptr}));
}

} // namespace
} // namespace enginetest
