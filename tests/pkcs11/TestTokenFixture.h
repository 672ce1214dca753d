// The token library over the test token module: a fresh state directory per
// test, written through the module's control API, and the module loaded by
// Pkcs11 from the built file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "pkcs11/Pkcs11.h"
#include "pkcs11/Session.h"
#include "pkcs11/Token.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

namespace vondrel::pkcs11 {

using TestToken::LibraryConfig;
using TestToken::ModuleVariant;
using TestToken::TokenState;

class TestTokenFixture : public testing::Test {
protected:
    static constexpr const char* kToken = "token";
    static constexpr auto kEventTimeout = std::chrono::seconds(10);

    TestTokenFixture();
    ~TestTokenFixture() override;

    TestToken::ModuleDirectory& directory() { return directory_; }

    // Loads the module as it stands in the directory.
    Pkcs11& load(ModuleVariant variant = ModuleVariant::withVendorLists);
    Pkcs11& module() { return *module_; }

    // Writes the library, puts the token into slot 0, loads the module and
    // gives the token's Token.
    std::shared_ptr<Token> loadWithToken(const TokenState& token,
                                         const LibraryConfig& library = TestToken::Presets::belmoLibrary(),
                                         ModuleVariant variant = ModuleVariant::withVendorLists);

    // A thread blocked in waitForSlotEvent. Before the fixture ends it
    // finalises the module, which wakes a waiter a failed test left behind.
    std::shared_future<std::shared_ptr<Slot>> startWaiter();
    // The waiter's slot, once it has one; fails the test after the timeout.
    std::shared_ptr<Slot> eventOf(const std::shared_future<std::shared_ptr<Slot>>& waiter);

    // A library of the maker with two slots, 0 and 1.
    static LibraryConfig twoSlotLibrary();

private:
    KestrixTest::TempDir temporary_;
    TestToken::ModuleDirectory directory_;
    std::shared_ptr<Pkcs11> module_;
    std::vector<std::shared_future<std::shared_ptr<Slot>>> waiters_;
};

} // namespace vondrel::pkcs11
