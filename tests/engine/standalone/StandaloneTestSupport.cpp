/*
 * Binds the engine inside the test process and drives softhsm2-util, pkcs11-tool and openssl as
 * child processes to prepare tokens and keys. A StandaloneEngine goes from binding through
 * commands and an optional init to free(), which undoes the init only if it succeeded. A SoftHsm
 * points the process at its own directory through an environment variable, so it must exist before
 * the module is loaded or a tool is run. The tool calls go through runTool, which reports a
 * failure to the running test and hands back the output.
 */
#include "StandaloneTestSupport.h"

#include "EngineTestSupport.h"
#include "Shell.h"
#include "SoftHsmConfig.h"
#include "vd_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace enginetest {

StandaloneEngine::StandaloneEngine() : engine_(ENGINE_new())
{
    // The same static state tells OpenSSL's usual bind code that both sides share one libcrypto,
    // so it does not install the memory callbacks, which are left null here.
    dynamic_fns fns{};
    fns.static_state = ENGINE_get_static_state();
    EXPECT_EQ(engine_bind(engine_, "vdengine", &fns), 1) << drainErrors();
}

StandaloneEngine::~StandaloneEngine()
{
    free();
}

int StandaloneEngine::command(const char* name, const std::string& argument) const
{
    // The last argument 0 makes the command mandatory, so a name the engine does not know is an
    // error and not silently accepted.
    return ENGINE_ctrl_cmd_string(engine_, name, argument.c_str(), 0);
}

void StandaloneEngine::initAsDefault()
{
    // A failed ASSERT returns from here with initialised_ still false, so free() then skips the
    // unregistering and ENGINE_finish.
    ASSERT_EQ(ENGINE_init(engine_), 1) << drainErrors();
    initialised_ = true;
    ASSERT_EQ(ENGINE_set_default(engine_, 0xFFF7), 1) << drainErrors();
}

void StandaloneEngine::init()
{
    ASSERT_EQ(ENGINE_init(engine_), 1) << drainErrors();
    initialised_ = true;
}

void StandaloneEngine::free()
{
    if (engine_ != nullptr && initialised_) {
        // The default tables hold references that would keep the engine.
        ENGINE_unregister_pkey_asn1_meths(engine_);
        ENGINE_unregister_pkey_meths(engine_);
        ENGINE_unregister_digests(engine_);
        ENGINE_unregister_ciphers(engine_);
        ENGINE_unregister_RSA(engine_);
        ENGINE_unregister_EC(engine_);
        ENGINE_unregister_DSA(engine_);
        ENGINE_unregister_DH(engine_);
        ENGINE_unregister_RAND(engine_);
        ENGINE_finish(engine_);
        initialised_ = false;
    }
    // ENGINE_finish gave back the functional reference of the init; this gives back the structural
    // one of ENGINE_new.
    if (engine_ != nullptr)
        ENGINE_free(engine_);
    // The destructor calls free() again after an explicit call, and the null pointer turns that
    // second call into nothing.
    engine_ = nullptr;
}

std::string runTool(const std::string& command)
{
    // Error output is folded into the result, so a failing tool's own message appears in the test
    // report.
    const auto result = KestrixTest::shell(command + " 2>&1");
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return result.output;
}

SoftHsm::SoftHsm() : configuration_((directory_.path() / "softhsm2.conf").string())
{
    KestrixTest::useOwnSoftHsmConfig(directory_.path());
}

SoftHsm::~SoftHsm()
{
    ::unsetenv("SOFTHSM2_CONF");
}

void SoftHsm::addToken(const std::string& label, const std::string& userPin, const std::string& soPin)
{
    // The single quotes keep a label such as "My Token" one shell argument. A label or PIN must
    // not hold a single quote itself.
    runTool("softhsm2-util --init-token --free --label '" + label + "' --pin '" + userPin + "' --so-pin '" + soPin
            + "'");
}

void SoftHsm::generateKeyPair(const std::string& tokenLabel, const std::string& userPin, const std::string& keyType,
                              const std::string& idHex, const std::string& label)
{
    runTool(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label '" + tokenLabel
            + "' --login --pin '" + userPin + "' --keypairgen --key-type " + keyType + " --id " + idHex
            + " --label '" + label + "'");
}

void SoftHsm::deleteObject(const std::string& tokenLabel, const std::string& userPin, const std::string& type,
                           const std::string& idHex)
{
    runTool(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label '" + tokenLabel
            + "' --login --pin '" + userPin + "' --delete-object --type " + type + " --id " + idHex);
}

std::string SoftHsm::publicKeyPem(const std::string& tokenLabel, const std::string& idHex)
{
    // The ID in the file name keeps the exported keys of different IDs apart within the one
    // directory.
    const std::string der = (directory_.path() / ("public-" + idHex + ".der")).string();
    runTool(std::string("pkcs11-tool --module ") + kSoftHsmModule + " --token-label '" + tokenLabel
            + "' --read-object --type pubkey --id " + idHex + " -o " + der);
    return runTool("openssl pkey -pubin -inform DER -in " + der);
}

} // namespace enginetest
