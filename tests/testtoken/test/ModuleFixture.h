// A fresh state directory and the module loaded over it, for each test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoadedModule.h"
#include "TempDir.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/Presets.h"

namespace TestToken {

// A template pointing into the values, which must outlive it.
std::vector<CK_ATTRIBUTE> templateOf(AttributeValues& values);

class ModuleFixture : public ::testing::Test {
protected:
    static constexpr const char* kToken = "token";

    ModuleFixture();
    ~ModuleFixture() override;

    // Writes the library and the token, puts the token into slot 0 and
    // initialises the module.
    void start(const TokenState& token = Presets::vondrelQuill3(),
               const LibraryConfig& library = Presets::belmoLibrary());
    void initialize();
    void finalize();

    CK_FUNCTION_LIST* p11() const { return module_->functions(); }
    LoadedModule& module() const { return *module_; }
    ModuleDirectory& directory() { return directory_; }

    CK_SESSION_HANDLE openSession(CK_SLOT_ID slot = 0, bool readWrite = true);
    CK_RV login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin);
    CK_STATE sessionState(CK_SESSION_HANDLE session);
    CK_TOKEN_INFO tokenInfo(CK_SLOT_ID slot = 0);
    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE session, AttributeValues searchTemplate);
    // The attribute's value; fails the test when it cannot be read.
    Bytes attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    CK_OBJECT_HANDLE createObject(CK_SESSION_HANDLE session, AttributeValues values);

    // The maker's extended information as the 256 raw bytes the entry fills.
    std::vector<CK_BYTE> extendedInfoBytes(CK_SLOT_ID slot = 0);
    static CK_ULONG wordAt(const std::vector<CK_BYTE>& record, std::size_t offset);

private:
    KestrixTest::TempDir temporary_;
    ModuleDirectory directory_;
    std::unique_ptr<LoadedModule> module_;
    bool initialized_ = false;
};

} // namespace TestToken
