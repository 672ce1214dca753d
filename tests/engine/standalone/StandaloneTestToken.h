// The test token module with two empty slots as the standalone engine's
// module, for the tests whose tokens come and go; the test adds and inserts
// its tokens and calls load().
#pragma once

#include "EngineTestSupport.h"
#include "StandaloneTestSupport.h"

#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <cstdlib>

namespace enginetest {

class StandaloneOnTestToken : public ::testing::Test {
protected:
    StandaloneOnTestToken() : directory_(TestToken::ModuleDirectory::create(state_.path(), twoSlots()))
    {
        ::setenv("KESTRIX_TESTTOKEN_DIR", directory_.root().c_str(), 1);
    }
    ~StandaloneOnTestToken() override
    {
        engine_.free();
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
        ERR_clear_error();
    }
    static TestToken::LibraryConfig twoSlots()
    {
        TestToken::LibraryConfig library;
        library.slots = {{0, "Reader 0"}, {1, "Reader 1"}};
        return library;
    }
    void addToken(const char* name, TestToken::TokenState token = {})
    {
        token.label = name;
        directory_.addToken(name, token);
    }
    void load()
    {
        ASSERT_EQ(engine_.command("pkcs11_path", TestToken::builtModulePath(TestToken::ModuleVariant::standardOnly)),
                  1)
            << drainErrors();
    }

    KestrixTest::TempDir state_;
    TestToken::ModuleDirectory directory_;
    StandaloneEngine engine_;
};

} // namespace enginetest
