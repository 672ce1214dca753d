// The built wrapper module loaded by dlopen, in the test sandbox, over a
// vendor library directory filled with copies of the test token module:
// the maker's identity and the other vendor's, each with four slots.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "pkcs11/Cryptoki.h"
#include "testtoken/control/ModuleDirectory.h"

namespace KestrixTest {

enum class Vendor { belmo, aladdin };

// One dlopened copy of the wrapper module. Every copy is a file of its
// own, so each starts with the module's state empty.
class LoadedWrapper {
public:
    explicit LoadedWrapper(const std::filesystem::path& path);
    ~LoadedWrapper();
    LoadedWrapper(const LoadedWrapper&) = delete;
    LoadedWrapper& operator=(const LoadedWrapper&) = delete;

    CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list) const { return getFunctionList_(list); }
    void* handle() const { return handle_; }

private:
    void* handle_;
    CK_C_GetFunctionList getFunctionList_;
};

// Where the file was once, in the world-writable /tmp: no longer read.
inline constexpr const char* kOldCurrentTokenPath = "/tmp/kestrix_current_token";

class WrapperFixture : public testing::Test {
protected:
    static constexpr CK_SLOT_ID kSlotCount = 4;

    void SetUp() override;
    void TearDown() override;

    // The vendor's library in the library directory, made on first use.
    TestToken::ModuleDirectory& library(Vendor vendor);
    // The maker's library with an unsupported token "other" in slot 0,
    // which the wrapper hides, and the supported "quill" in slot 1.
    void insertHiddenAndSupportedTokens();
    // A fresh copy of the built wrapper, loaded.
    std::unique_ptr<LoadedWrapper> loadWrapper();
    // The manufacturer the wrapper's C_GetInfo reports, trimmed.
    static std::string manufacturerOf(CK_FUNCTION_LIST_PTR list);
    // The slots C_GetSlotList gives through the list.
    static std::vector<CK_SLOT_ID> slotsOf(CK_FUNCTION_LIST_PTR list, CK_BBOOL tokenPresent);

    TempDir state_;

private:
    std::vector<std::pair<Vendor, TestToken::ModuleDirectory>> libraries_;
    int copies_ = 0;
};

// The identifier the token library gives a token of the presets.
std::string vondrelId(const std::string& serial);

} // namespace KestrixTest
