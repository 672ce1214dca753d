// The application object's life in one process: one object until it is
// destroyed, then a new one, with the process's own use of the crypto
// library working before, between and after; an engine kept alive by a key
// used again by the next object; a start failing at any
// allocation leaves nothing behind; a host whose OpenSSL configuration
// loaded the engine's shared object first still gets an application that
// signs on the token.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/Application.h"
#include "utils/Hex.h"
#include "vd_engine.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
namespace Presets = TestToken::Presets;

// SHA-256 of "abc", FIPS 180-2 appendix B.1.
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The host's own use of the crypto library.
std::string sha256OfAbc()
{
    // The buffer fits the largest digest OpenSSL has; length then says how much is used, 32 bytes
    // or 64 hex digits for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr) != 1) {
        return "no digest";
    }
    return Utils::toHex(std::vector<std::uint8_t>(digest, digest + length));
}

// The name is found only while the engine has its digests registered, so the tests use it to see
// both that a start worked and that destroy cleaned up.
bool engineServes()
{
    return EVP_get_digestbyname("md_gost12_256") != nullptr;
}

TEST(ApplicationLife, OneObjectUntilDestroyedThenANewOneBesideTheHostsOwnDigests)
{
    EXPECT_EQ(sha256OfAbc(), kAbcSha256);
    EXPECT_FALSE(Application::isCreated());
    // The second round shows that destroy leaves the process able to start again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Application& application = Application::instance();
        EXPECT_TRUE(Application::isCreated());
        EXPECT_EQ(&Application::instance(), &application);
        // Creating a second application is refused, and the existing one must survive the attempt
        // at the same address.
        EXPECT_THROW(Application::create(), std::logic_error);
        EXPECT_EQ(&Application::instance(), &application);
        EXPECT_TRUE(engineServes());
        EXPECT_EQ(sha256OfAbc(), kAbcSha256);

        Application::destroy();
        EXPECT_FALSE(Application::isCreated());
        EXPECT_FALSE(engineServes());
        EXPECT_EQ(sha256OfAbc(), kAbcSha256);
        // Nothing from starting or stopping may stay in the host's OpenSSL error queue, where it
        // could be taken for the host's own failure.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // Destroying when there is no application does nothing.
    Application::destroy();
    EXPECT_FALSE(Application::isCreated());
}

TEST(ApplicationLife, AKeyThatOutlivesItsApplicationKeepsTheEngineForTheNextOne)
{
    Application::instance();
    enginetest::Pkey key =
        enginetest::generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    ASSERT_NE(key, nullptr);
    Application::destroy();
    // The live key still refers to the engine, so destroying the application cannot free it.
    ENGINE* kept = vd_eng_get_engine();
    EXPECT_NE(kept, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);

    ASSERT_NO_THROW(Application::instance());
    // The same pointer proves that the new application took up the kept engine instead of loading
    // another. The old key then has to sign and verify through it.
    EXPECT_EQ(vd_eng_get_engine(), kept);
    EXPECT_TRUE(engineServes());
    const enginetest::Bytes message{'k', 'e', 'p', 't'};
    EXPECT_EQ(enginetest::digestVerify(key.get(), nullptr, message, enginetest::digestSign(key.get(), nullptr, message)),
              1);
    // The key goes first: while it lives, destroy would leave the engine in place, as it did
    // above.
    key.reset();
    Application::destroy();
    EXPECT_EQ(vd_eng_get_engine(), nullptr);
    EXPECT_FALSE(engineServes());
}

TEST(ApplicationLife, AStartFailingAtAnyAllocationLeavesNothingAndTheNextStartWorks)
{
    // This runs in a program of its own because OpenSSL accepts replacement memory functions only
    // before its first allocation, which is long past in this process.
    const auto result = KestrixTest::run({KESTRIX_FAILING_ALLOCATIONS_HOST});
    EXPECT_EQ(result.status, 0) << result.output;
    // Both messages must appear, which shows that the failing allocations reached the loading of
    // the engine as well as its initialisation.
    EXPECT_NE(result.output.find("Can't load vdengine: "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Can't init vdengine: "), std::string::npos) << result.output;
}

TEST(ApplicationLife, StartsAndSignsBesideTheEngineAnOpensslConfigurationLoaded)
{
    // This comes first because the test empties the real vendor library directory.
    KESTRIX_REQUIRE_SANDBOX();
    KestrixTest::TempDir state;
    TestToken::ModuleDirectory module = TestToken::ModuleDirectory::create(state.path() / "module", Presets::belmoLibrary());
    TestToken::TokenState token = Presets::vondrelQuill3();
    Presets::GostKeyRequest request;
    request.paramSet = Presets::gostParamSetTc26_512A();
    // The pair is put into the token state before addToken passes that state on, and its handles
    // are kept for the host program's command line.
    const Presets::GostKeyPair pair = Presets::addGostKeyPair(token, request);
    module.addToken("token", token);
    module.insert(0, "token");
    // The host program takes the first library it finds, so the test module has to be the only one
    // there.
    fs::remove_all(kPkcs11LibraryDir);
    TestToken::installModule(fs::path(kPkcs11LibraryDir) / "configured-engine.so", module.root());

    // Each section points to the next, from host through engines to vdengine, which names the
    // shared object and makes it the default for all algorithms.
    const fs::path configuration = state.write("openssl.cnf", "openssl_conf = host\n"
                                                              "[host]\nengines = engines\n"
                                                              "[engines]\nvdengine = vdengine\n"
                                                              "[vdengine]\ndynamic_path = " KESTRIX_DYNAMIC_ENGINE "\n"
                                                              "default_algorithms = ALL\n");

    // Both environment changes apply to the child alone. With KESTRIX_TESTTOKEN_DIR unset, the
    // module cannot pick up its state directory from that variable.
    const auto result = KestrixTest::run({"env", "-u", "KESTRIX_TESTTOKEN_DIR", "OPENSSL_CONF=" + configuration.string(),
                                          KESTRIX_CONFIGURED_ENGINE_HOST, std::to_string(pair.privateKey),
                                          std::to_string(pair.publicKey), Presets::kDefaultUserPin});
    EXPECT_EQ(result.status, 0) << result.output;
    fs::remove_all(kPkcs11LibraryDir);
}

} // namespace
} // namespace Kestrix
