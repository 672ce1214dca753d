// The choice of the stack-manager configurator by the programs the host
// has, in the sandbox whose /usr can lose pam-auth-update and gain the
// stand-ins of authselect and control.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SandboxSystem.h"
#include "Shell.h"
#include "configurators/PamAuthUpdateConfigurator.h"
#include "configurators/PamAuthselectConfigurator.h"
#include "configurators/PamConfigInjector.h"
#include "configurators/PamConfigModifier.h"
#include "configurators/PamControlConfigurator.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

// Checks which configurators makePamConfigModifiers returns for the programs found on the host.
// The order of preference is pam-auth-update, authselect, control; the one chosen comes first in
// the list and the injector second. SetUp clears authselect and control, and a test then installs
// or removes programs before it asks for the list. The concrete type is told by a dynamic_cast on
// the returned pointer.
template <typename Expected>
bool is(const std::unique_ptr<PamConfigModifier>& modifier)
{
    return dynamic_cast<Expected*>(modifier.get()) != nullptr;
}

class PamSelection : public ::testing::Test {
protected:
    // Programs are really deleted here, so the sandbox check must come before the removals.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        KestrixTest::removeSystemProgram("control");
        KestrixTest::removeSystemProgram("authselect");
        // No stack manager reached through the test's PATH either.
        ::setenv("PATH", "/usr/sbin:/usr/bin", 1);
    }

    static void install(const std::string& name)
    {
        KestrixTest::installFile(fs::path(KESTRIX_STANDINS) / name, "/usr/sbin/" + name, 0755);
    }
};

// Relies on the pam-auth-update already present in the sandbox, since SetUp does not install it.
TEST_F(PamSelection, PamAuthUpdateWinsOverAuthselectAndControl)
{
    install("authselect");
    install("control");
    const auto modifiers = makePamConfigModifiers();
    ASSERT_EQ(modifiers.size(), 2u);
    EXPECT_TRUE(is<details::PamAuthUpdateConfigurator>(modifiers[0]));
    EXPECT_TRUE(is<details::PamConfigInjector>(modifiers[1]));
    EXPECT_STREQ(modifiers[0]->name(), "Pam");
    EXPECT_STREQ(modifiers[1]->name(), "Pam");
}

// pam-auth-update has to go first, because it would win over both programs installed here.
TEST_F(PamSelection, AuthselectWinsOverControl)
{
    KestrixTest::removeSystemProgram("pam-auth-update");
    install("authselect");
    install("control");
    const auto modifiers = makePamConfigModifiers();
    ASSERT_EQ(modifiers.size(), 2u);
    EXPECT_TRUE(is<details::PamAuthselectConfigurator>(modifiers[0]));
    EXPECT_TRUE(is<details::PamConfigInjector>(modifiers[1]));
}

TEST_F(PamSelection, ControlAlone)
{
    KestrixTest::removeSystemProgram("pam-auth-update");
    install("control");
    const auto modifiers = makePamConfigModifiers();
    ASSERT_EQ(modifiers.size(), 2u);
    EXPECT_TRUE(is<details::PamControlConfigurator>(modifiers[0]));
    EXPECT_TRUE(is<details::PamConfigInjector>(modifiers[1]));
}

// SetUp has already removed the other two programs. The injector is added only along with a stack
// manager, so the list is empty rather than holding the injector alone.
TEST_F(PamSelection, NoStackManagerGivesNoInjectorEither)
{
    KestrixTest::removeSystemProgram("pam-auth-update");
    EXPECT_TRUE(makePamConfigModifiers().empty());
}

} // namespace
} // namespace Kestrix
