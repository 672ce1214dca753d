// The standalone part's control commands on a dynamically bound engine:
// their definitions, the random switch, refusals, and the PKCS#11 module
// that pkcs11_path loads and the engine's destroy finalises and unloads.
#include "EngineTestSupport.h"
#include "p11/RandMethod.h"
#include "standalone/Standalone.h"
#include "standalone/StandaloneModule.h"
#include "StandaloneTestSupport.h"
#include "base/XtengErrors.h"

#include "pkcs11/Pkcs11.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"

#include <dlfcn.h>
#include <p11-kit/pkcs11.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace enginetest {
namespace {

using namespace vdengine;

int xteng()
{
    return ERR_XTENG_library();
}

class StandaloneControl : public ::testing::Test {
protected:
    // OpenSSL keeps its error queue per thread, not per engine, so errors left by one case would
    // otherwise show up in the next.
    void TearDown() override { ERR_clear_error(); }

    // GoogleTest builds a new fixture for each case, so each starts with an engine of its own.
    StandaloneEngine engine_;
};

TEST_F(StandaloneControl, DefinesTheThreeStringCommands)
{
    const ENGINE_CMD_DEFN* defns = ENGINE_get_cmd_defns(engine_.get());
    ASSERT_NE(defns, nullptr);
    const struct {
        unsigned int number;
        const char* name;
        const char* description;
    } expected[] = {{200, "enable_rand", "Enable rand method"},
                    {201, "pkcs11_path", "Path to PKCS#11 library"},
                    {202, "rand_token", "Rand token URI"}};
    for (const auto& command : expected) {
        EXPECT_EQ(defns->cmd_num, command.number);
        EXPECT_STREQ(defns->cmd_name, command.name);
        EXPECT_STREQ(defns->cmd_desc, command.description);
        EXPECT_EQ(defns->cmd_flags, static_cast<unsigned int>(ENGINE_CMD_FLAG_STRING));
        ++defns;
    }
    // The list has no count; an entry with a null name ends it, so a fourth command would fail
    // here.
    EXPECT_EQ(defns->cmd_name, nullptr);
}

TEST_F(StandaloneControl, EnableRandTakesExactlyYesOrNo)
{
    EXPECT_EQ(ENGINE_get_RAND(engine_.get()), nullptr);
    // The match is exact: other case, a trailing blank or line feed, and the empty text are all
    // refused, and the check below shows that a refusal leaves the random method unset.
    for (const char* wrong : {"Yes", "YES", "yes ", "1", "", "no\n"}) {
        EXPECT_EQ(engine_.command("enable_rand", wrong), 0) << wrong;
        EXPECT_EQ(firstReason(xteng()), ERR_R_PASSED_INVALID_ARGUMENT) << wrong;
        EXPECT_EQ(ENGINE_get_RAND(engine_.get()), nullptr);
    }
    EXPECT_EQ(engine_.command("enable_rand", "yes"), 1) << drainErrors();
    EXPECT_EQ(ENGINE_get_RAND(engine_.get()), vd_eng_rand_method());
    EXPECT_EQ(engine_.command("enable_rand", "no"), 1) << drainErrors();
    EXPECT_EQ(ENGINE_get_RAND(engine_.get()), nullptr);
}

TEST_F(StandaloneControl, RefusesOtherNumbersAndAMissingText)
{
    // 199 and 203 are the neighbours of the valid range 200 to 202, and the first number is one of
    // OpenSSL's own controls. The text is a valid one, so only the number can be the cause of the
    // refusal.
    for (const int number : {ENGINE_CTRL_SET_USER_INTERFACE, 199, 203}) {
        EXPECT_EQ(ENGINE_ctrl(engine_.get(), number, 0, const_cast<char*>("yes"), nullptr), 0) << number;
        EXPECT_EQ(firstReason(xteng()), xteng::wrong_ctrl) << number;
    }
    // No module is loaded here, yet 202 reports the missing text and not the missing module: the
    // text is checked first.
    for (const int number : {200, 201, 202}) {
        EXPECT_EQ(ENGINE_ctrl(engine_.get(), number, 0, nullptr, nullptr), 0) << number;
        EXPECT_EQ(firstReason(xteng()), ERR_R_PASSED_INVALID_ARGUMENT) << number;
    }
}

TEST_F(StandaloneControl, CommandsNeedingAModuleRefuseWithoutOne)
{
    EXPECT_EQ(engine_.command("rand_token", "pkcs11:"), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::no_pkcs11_library_loaded);
    // OpenSSL loads keys only through an initialised engine.
    ASSERT_EQ(ENGINE_init(engine_.get()), 1);
    EXPECT_EQ(ENGINE_load_private_key(engine_.get(), "pkcs11:", nullptr, nullptr), nullptr);
    EXPECT_EQ(firstReason(xteng()), xteng::no_pkcs11_library_loaded);
    EXPECT_EQ(ENGINE_load_public_key(engine_.get(), "pkcs11:", nullptr, nullptr), nullptr);
    EXPECT_EQ(firstReason(xteng()), xteng::no_pkcs11_library_loaded);
    // Gives back the functional reference that ENGINE_init took; while it is held, the engine is
    // not destroyed.
    ENGINE_finish(engine_.get());
}

// A PKCS#11 module the test holds open itself, to look at what the engine
// left it in.
class HeldModule {
public:
    // Opening the library adds a reference to it but does not initialise PKCS#11. It stays mapped
    // after the engine unloads it, so functions_ can still be called then.
    HeldModule() : handle_(dlopen(kSoftHsmModule, RTLD_NOW))
    {
        EXPECT_NE(handle_, nullptr) << dlerror();
        auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle_, "C_GetFunctionList"));
        EXPECT_EQ(getFunctionList(&functions_), CKR_OK);
    }
    ~HeldModule() { dlclose(handle_); }
    CK_FUNCTION_LIST_PTR operator->() const { return functions_; }
    // Returns the call's result code, not the number of slots. It serves as a probe: CKR_OK means
    // the module is initialised, CKR_CRYPTOKI_NOT_INITIALIZED that it is not or has been
    // finalised.
    CK_RV slotCount() const
    {
        CK_ULONG count = 0;
        return functions_->C_GetSlotList(CK_TRUE, nullptr, &count);
    }

private:
    void* handle_;
    CK_FUNCTION_LIST_PTR functions_ = nullptr;
};

TEST_F(StandaloneControl, Pkcs11PathLoadsOnceAndAFailedAttemptLeavesNothing)
{
    SoftHsm softHsm;
    // The two attempts fail at different stages: this file cannot be loaded at all, while
    // libcrypto loads but has no C_GetFunctionList. Neither may count as a path already set, or
    // the good path below would be refused.
    const std::string text = (softHsm.directory().path() / "not-a-module.so").string();
    writeFile(text, "no ELF here\n");
    EXPECT_EQ(engine_.command("pkcs11_path", text), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::could_not_load_library);
    EXPECT_EQ(engine_.command("pkcs11_path", "libcrypto.so.3"), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::could_not_find_symbol_in_library);
    EXPECT_EQ(vd_eng_standalone_functions(), nullptr);

    HeldModule held;
    ASSERT_EQ(engine_.command("pkcs11_path", kSoftHsmModule), 1) << drainErrors();
    // Loading the same library twice in a process yields one copy, so both sides must hold the
    // same function list pointer.
    EXPECT_EQ(vd_eng_standalone_functions(), held.operator->());
    EXPECT_EQ(held.slotCount(), CKR_OK);
    // A second path is refused even when it is the same one, and the module already loaded stays
    // in use until the engine goes.
    EXPECT_EQ(engine_.command("pkcs11_path", kSoftHsmModule), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::value_has_been_already_set);

    // The engine initialised the module, so its destroy finalises it.
    engine_.free();
    EXPECT_EQ(vd_eng_standalone_functions(), nullptr);
    EXPECT_EQ(held.slotCount(), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST_F(StandaloneControl, AModuleFoundInitialisedIsLeftInitialised)
{
    SoftHsm softHsm;
    HeldModule held;
    CK_C_INITIALIZE_ARGS arguments{};
    arguments.flags = CKF_OS_LOCKING_OK;
    // The test initialises the module before the engine sees it, so the engine is not the one that
    // has to finalise it. The probe after free() must therefore still answer CKR_OK.
    ASSERT_EQ(held->C_Initialize(&arguments), CKR_OK);
    ASSERT_EQ(engine_.command("pkcs11_path", kSoftHsmModule), 1) << drainErrors();
    engine_.free();
    EXPECT_EQ(held.slotCount(), CKR_OK);
    // The test finalises what it initialised, since the module's state belongs to the whole
    // process and would reach later cases.
    EXPECT_EQ(held->C_Finalize(nullptr), CKR_OK);
}

// The engine and the program's token library on one module, either one
// taken first and either one released first: the one left goes on working,
// and the module is finalised once both are gone.
TEST_F(StandaloneControl, TheEngineAndTheTokenLibraryShareOneModule)
{
    SoftHsm softHsm;
    softHsm.addToken("shared", "1234");
    constexpr CK_ULONG kTokens = 2; // the token and SoftHSM's free slot
    // Keeps the module mapped through all four rounds, so that its state can be asked for after
    // both users have let go.
    HeldModule held;
    engine_.free(); // one engine at a time: each case binds its own
    for (const bool engineFirst : {true, false}) {
        for (const bool engineReleasedFirst : {true, false}) {
            SCOPED_TRACE(std::string(engineFirst ? "engine loads first, " : "token library loads first, ")
                         + (engineReleasedFirst ? "engine released first" : "token library released first"));
            StandaloneEngine engine;
            std::unique_ptr<vondrel::pkcs11::Pkcs11> library;
            // Just one of the two conditions around the command holds in a round, so the library
            // is created once, either before or after the engine loads the module.
            if (!engineFirst)
                library = std::make_unique<vondrel::pkcs11::Pkcs11>(kSoftHsmModule);
            ASSERT_EQ(engine.command("pkcs11_path", kSoftHsmModule), 1) << drainErrors();
            if (engineFirst)
                library = std::make_unique<vondrel::pkcs11::Pkcs11>(kSoftHsmModule);

            if (engineReleasedFirst) {
                engine.free();
                EXPECT_EQ(library->getSlotList(true).size(), kTokens);
                library.reset();
            } else {
                library.reset();
                CK_ULONG count = 0;
                // Asks through the engine's own function list, as the library is gone: releasing
                // it must not have finalised the module under the engine.
                EXPECT_EQ(vd_eng_standalone_functions()->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
                EXPECT_EQ(count, kTokens);
                engine.free();
            }
            // Checked at the end of each round, so the next one starts from a module that is not
            // initialised and its loading order is really tested.
            EXPECT_EQ(held.slotCount(), CKR_CRYPTOKI_NOT_INITIALIZED);
        }
    }
}

TEST_F(StandaloneControl, AModuleThatWillNotComeUpIsUnloadedAndMayBeTriedAgain)
{
    KestrixTest::TempDir state;
    TestToken::ModuleDirectory directory = TestToken::ModuleDirectory::create(state.path());
    ::setenv("KESTRIX_TESTTOKEN_DIR", directory.root().c_str(), 1);
    const std::string module = TestToken::builtModulePath(TestToken::ModuleVariant::standardOnly).string();
    // Each attempt loads the module afresh, which counts the fault anew.
    directory.addFault("C_GetFunctionList", CKR_HOST_MEMORY);
    // The first fault strikes while the function list is fetched, the second, further down, in
    // C_Initialize. In both cases the token's own error code becomes the reason, in place of a
    // general loading error.
    EXPECT_EQ(engine_.command("pkcs11_path", module), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_host_memory);
    directory.clearFaults();
    directory.addFault("C_Initialize", CKR_CANT_LOCK);
    EXPECT_EQ(engine_.command("pkcs11_path", module), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_cant_lock);
    EXPECT_EQ(vd_eng_standalone_functions(), nullptr);
    directory.clearFaults();
    // The same engine now accepts the path, so neither failed attempt was remembered as a value
    // already set.
    EXPECT_EQ(engine_.command("pkcs11_path", module), 1) << drainErrors();
    // Freed before the variable is removed, so that the module is finalised with its directory
    // still in place.
    engine_.free();
    ::unsetenv("KESTRIX_TESTTOKEN_DIR");
}

TEST_F(StandaloneControl, DestroyRemovesTheControlsAndKeepsAModuleThatWouldNotFinalise)
{
    KestrixTest::TempDir state;
    TestToken::ModuleDirectory directory = TestToken::ModuleDirectory::create(state.path());
    ::setenv("KESTRIX_TESTTOKEN_DIR", directory.root().c_str(), 1);
    ASSERT_EQ(engine_.command("pkcs11_path", TestToken::builtModulePath(TestToken::ModuleVariant::standardOnly)),
              1)
        << drainErrors();

    directory.addFault("C_Finalize", CKR_DEVICE_ERROR);
    // Called directly rather than through engine_.free(), so the engine is still there to be
    // inspected afterwards.
    EXPECT_EQ(vd_eng_standalone_destroy(engine_.get()), 0);
    EXPECT_EQ(firstReason(xteng()), xteng::pkcs11_device_error);
    EXPECT_NE(vd_eng_standalone_functions(), nullptr);
    // A failed finalise stops the destroy before it removes anything: both module and control
    // function remain, which is what makes a second call possible.
    EXPECT_NE(ENGINE_get_ctrl_function(engine_.get()), nullptr);

    // The fault was not cleared in between, so this success shows that it applied to the first
    // C_Finalize only.
    EXPECT_EQ(vd_eng_standalone_destroy(engine_.get()), 1) << drainErrors();
    EXPECT_EQ(vd_eng_standalone_functions(), nullptr);
    EXPECT_EQ(ENGINE_get_ctrl_function(engine_.get()), nullptr);
    EXPECT_EQ(ENGINE_get_cmd_defns(engine_.get()), nullptr);
    ::unsetenv("KESTRIX_TESTTOKEN_DIR");
}

} // namespace
} // namespace enginetest
