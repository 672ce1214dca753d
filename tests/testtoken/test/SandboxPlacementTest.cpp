// In the sandbox the module sits where the suite's library scan looks, its
// state under the sandbox's /tmp, and tokens still come and go.
#include <chrono>
#include <cstdlib>
#include <future>

#include "LoadedModule.h"
#include "Shell.h"
#include "TempDir.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

#include <gtest/gtest.h>

namespace TestToken {
namespace {

TEST(SandboxPlacementTest, ModuleServesFromTheVendorLibraryDirectory)
{
    KESTRIX_REQUIRE_SANDBOX();
    KestrixTest::TempDir state;
    auto directory = ModuleDirectory::create(state.path() / "belmo", Presets::belmoLibrary());
    directory.addToken("quill", Presets::vondrelQuill3());
    const std::filesystem::path library = "/opt/belmoco/kestrix/pkcs/libvondrel.so";
    installModule(library, directory.root());

    LoadedModule module(library);
    ASSERT_EQ(module->C_Initialize(nullptr), CKR_OK);
    CK_SLOT_ID slot = 99;
    auto event = std::async(std::launch::async, [&] { return module->C_WaitForSlotEvent(0, &slot, nullptr); });
    directory.insert(0, "quill");
    ASSERT_EQ(event.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(event.get(), CKR_OK);
    EXPECT_EQ(slot, 0u);
    CK_TOKEN_INFO info{};
    EXPECT_EQ(module->C_GetTokenInfo(0, &info), CKR_OK);
    EXPECT_EQ(module->C_Finalize(nullptr), CKR_OK);
}

} // namespace
} // namespace TestToken
