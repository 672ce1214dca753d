/*
 * Gives each test an empty library directory, a fresh host configuration and a recording logger,
 * which the test then fills with libraries, tokens and accounts. Tokens are changed in two ways:
 * through the application object, which works on a present token, or by editing a library's stored
 * state directly. The monitor is built on first use, so libraries can be installed before it
 * exists, and TearDown ends it before deleting their files.
 */
#include "MonitorFixture.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <openssl/x509.h>

#include "Shell.h"
#include "ThreeSlotLibrary.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "core/Logger.h"
#include "testtoken/control/ModuleInstall.h"
#include "token/Application.h"
#include "token/Certificate.h"
#include "token/OpensslOwners.h"

namespace MonitorTest {

namespace fs = std::filesystem;
using TestToken::Attr::boolean;
using TestToken::Attr::text;
using TestToken::Attr::ulong;

Kestrix::TokenUserDesc domainAccount(const std::string& login, const std::string& domain, Kestrix::AuthType type,
                                     Bytes objectId)
{
    return {login, Kestrix::Domain{domain}, type, Kestrix::DisconnectAction::Lock, std::move(objectId)};
}

Kestrix::TokenUserDesc hostAccount(const std::string& login, const std::string& hostId, Kestrix::AuthType type,
                                   Bytes objectId)
{
    return {login, Kestrix::HostId{hostId}, type, Kestrix::DisconnectAction::Lock, std::move(objectId)};
}

Kestrix::LocalUserDesc hostRecord(const std::string& login, const std::string& tokenId)
{
    return {login, tokenId, {0x01}, Kestrix::AuthType::Passwd, "", Kestrix::LoginPolicy::None};
}

void MonitorFixture::SetUp()
{
    // Checked before anything is removed: the paths below are the real ones, not temporary ones.
    KESTRIX_REQUIRE_SANDBOX();
    // Each copy of the module finds its own state beside it.
    ::unsetenv("KESTRIX_TESTTOKEN_DIR");
    fs::remove_all(Kestrix::kPkcs11LibraryDir);
    fs::remove_all(Kestrix::kConfigDir);
    fs::create_directories(Kestrix::kPkcs11LibraryDir);
    Kestrix::GlobalConfig config;
    config.hostId = kHostId;
    config.save();
    log_ = KestrixTest::RecordingLogger::install();
}

void MonitorFixture::TearDown()
{
    // First, so that the monitor's threads have ended before the files and the logger go.
    tearDownMonitor();
    // TearDown also runs when SetUp failed, so the check is needed again before deleting.
    if (KestrixTest::insideSandbox()) {
        fs::remove_all(Kestrix::kPkcs11LibraryDir);
        fs::remove_all(Kestrix::kConfigDir);
    }
    Kestrix::resetLogger();
}

TestToken::ModuleDirectory& MonitorFixture::installLibrary(const std::string& name, TestToken::LibraryConfig library)
{
    // The list keeps its elements in place, so references returned earlier stay valid when another
    // library is added.
    TestToken::ModuleDirectory& directory =
        libraries_.emplace_back(TestToken::ModuleDirectory::create(state_.path() / name, withThreeSlots(library)));
    // A module that an earlier test left loaded must not be found again
    // under the same path.
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterized test's name holds a slash, which would be read as a directory: "Test/case"
    // becomes "Test-case".
    std::replace(test.begin(), test.end(), '/', '-');
    const fs::path module = fs::path(Kestrix::kPkcs11LibraryDir) / (test + "-" + name + ".so");
    TestToken::installModule(module, directory.root());
    // dlopen knows a loaded library by its device and inode, so a new copy
    // given the inode of a removed copy that is still loaded would be taken
    // for that one. A second link outside the library directory keeps each
    // copy's inode in use for the rest of the run.
    const fs::path keptModules = fs::path(Kestrix::kPkcs11LibraryDir).parent_path() / "test-loaded-modules";
    fs::create_directories(keptModules);
    // Counts across all tests of the process, so that two copies with the same file name get
    // different links.
    static unsigned keptCount = 0;
    fs::create_hard_link(module, keptModules / (std::to_string(keptCount++) + "-" + module.filename().string()));
    return directory;
}

void MonitorFixture::insert(TestToken::ModuleDirectory& library, CK_SLOT_ID slot, const TestToken::TokenState& token)
{
    // The serial doubles as the token's name, so a test can later pass "0000000B" to updateToken.
    library.addToken(token.serial, token);
    library.insert(slot, token.serial);
}

void MonitorFixture::writeUsers(const std::string& tokenId, const std::vector<Kestrix::TokenUserDesc>& users)
{
    // Takes the identifier, not the serial: the token with serial "0000000B" is "0000000011" here.
    Kestrix::Application::instance().token(tokenId)->writeUsers(users);
}

void MonitorFixture::writeCertificate(const std::string& tokenId, const std::string& pem, const Bytes& objectId)
{
    Kestrix::Application::instance().token(tokenId)->writeCertificate(pem, objectId);
}

void MonitorFixture::addCertificateObject(TestToken::ModuleDirectory& library, const std::string& tokenName,
                                          const std::string& pem, const Bytes& objectId)
{
    const Kestrix::X509Owner certificate = Kestrix::pemToX509(pem);
    unsigned char* der = nullptr;
    // With a null pointer i2d_X509 allocates the buffer itself, which is freed below once copied;
    // a failure gives no positive length and ends the helper before the buffer is read.
    const int length = i2d_X509(certificate.get(), &der);
    ASSERT_GT(length, 0);
    const Bytes value(der, der + length);
    OPENSSL_free(der);
    library.updateToken(tokenName, [&](TestToken::TokenState& token) {
        token.addObject({{CKA_CLASS, ulong(CKO_CERTIFICATE)},
                         {CKA_TOKEN, boolean(true)},
                         {CKA_CERTIFICATE_TYPE, ulong(CKC_X_509)},
                         {CKA_LABEL, text("expired")},
                         {CKA_ID, objectId},
                         {CKA_VALUE, value}});
    });
}

void MonitorFixture::replaceUsersText(TestToken::ModuleDirectory& library, const std::string& tokenName,
                                      const std::string& usersText)
{
    library.updateToken(tokenName, [&](TestToken::TokenState& token) {
        // The first match ends the search; the return leaves only the lambda and skips the failure
        // below it.
        for (TestToken::StoredObject& object : token.objects) {
            if (object.attributes[CKA_LABEL] == text("publicAuthDesc")) {
                object.attributes[CKA_VALUE] = text(usersText);
                return;
            }
        }
        FAIL() << "no users description on " << tokenName;
    });
}

Utils::TokenMonitor& MonitorFixture::monitor()
{
    if (!monitor_) {
        monitor_ = std::make_unique<Utils::TokenMonitor>();
    }
    return *monitor_;
}

void MonitorFixture::tearDownMonitor()
{
    // May run twice in one test, since TearDown calls it again after a test that did so itself.
    Kestrix::Application::destroy();
    monitor_.reset();
}

bool MonitorFixture::waitForSignals(QSignalSpy& spy, int count, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The count is the total since the spy was made, not the new signals: with 2 held and 3 asked
    // for, one more is enough. Each wait may end at a single signal, so the rest of the one
    // deadline is worked out anew.
    while (spy.count() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            return false;
        }
        spy.wait(static_cast<int>(left.count()));
    }
    return true;
}

} // namespace MonitorTest
