// The unlock with a token: the locked account registered for token logon
// only on a token of the test token module at the maker's library path,
// "fly-qdm" with the real pam_kestrix before pam_unix. The PIN is typed
// through XTEST into the token form that the view picks for the account.
#include <ctime>
#include <memory>
#include <string>

#include <gmock/gmock.h>

#include "CertificateFixtures.h"
#include "LockScreenRig.h"
#include "core/GlobalConfig.h"
#include "logininfo/LoginInfoStore.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/Application.h"
#include "token/Certificate.h"
#include "token/LocalUsers.h"
#include "token/OpensslOwners.h"
#include "token/TokenUsers.h"

namespace LockScreenTest {

namespace {

constexpr const char* kPin = TestToken::Presets::kDefaultUserPin;
constexpr const char* kHostId = "5a1c-lock-host";
// The maker's identifier of the token with serial 0000000B.
constexpr const char* kTokenId = "0000000011";
constexpr const char* kTokenName = "quill";
const std::vector<std::uint8_t> kObjectId{0x6b, 0x78, 0x01};

class TokenUnlock : public LockScreenRig {
protected:
    void SetUp() override
    {
        LockScreenRig::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // As the session's token logon left it: the module, here run as the
        // account, writes the login information into the account's own
        // directory.
        fs::remove_all("/run/user/kestrix");
        const KestrixTest::LockUser& user = KestrixTest::lockUser();
        const fs::path own = fs::path("/run/user/kestrix") / std::to_string(user.uid);
        fs::create_directories(own);
        ::chmod("/run/user/kestrix", 0755);
        ::chmod(own.c_str(), 0744);
        ASSERT_EQ(::chown(own.c_str(), user.uid, user.gid), 0);
        directory_.emplace(TestToken::ModuleDirectory::create(state_.path(), TestToken::Presets::belmoLibrary()));
        directory_->addToken(kTokenName, TestToken::Presets::vondrelQuill3("0000000B"));
        directory_->insert(0, kTokenName);
        const fs::path library = fs::path(Kestrix::kPkcs11LibraryDir) / "libvondrel.so";
        fs::remove(library);
        TestToken::installModule(library, directory_->root());
        registerAccount();
        // The lock screen and its helper run as the account and use the token.
        KestrixTest::setUpShell(KestrixTest::hostProgramPrefix() + "chmod -R a+rwX " + KestrixTest::shellQuoted(state_.path().string()));
        const std::string unix = KestrixTest::systemPamModule("pam_unix.so");
        KestrixTest::writeFlyQdmService(
            helperDelay_ + "auth [success=done default=ignore service_err=die] " KESTRIX_PAM_MODULE "\nauth required " +
            unix + "\naccount sufficient " KESTRIX_PAM_MODULE "\naccount required " +
            KestrixTest::systemPamModule("pam_permit.so") + "\n");
    }

    // The setup-auth of a local account for token logon only.
    static void registerAccount()
    {
        const KestrixTest::LockUser& user = KestrixTest::lockUser();
        Kestrix::GlobalConfig config;
        config.hostId = kHostId;
        config.save();
        std::string certificate;
        {
            const std::shared_ptr<Kestrix::Token> token = Kestrix::Application::instance().token(kTokenId);
            token->loginUser(Utils::SecureString(kPin));
            const Kestrix::EvpPkeyOwner key(token->generateKeyPair(Kestrix::KeyAlgorithm::gost256, kObjectId));
            const std::time_t now = std::time(nullptr);
            certificate = Kestrix::x509ToPem(
                KestrixTest::certificateOfKey(key.get(), now - 3600, now + 90 * 86400L, user.name).get());
            token->writeCertificate(certificate, kObjectId);
            token->writeUsers({{user.name, Kestrix::HostId{kHostId}, Kestrix::AuthType::Cert,
                                Kestrix::DisconnectAction::Lock, kObjectId}});
            token->logout();
        }
        Kestrix::Application::destroy();
        Kestrix::saveLocalUsers({{user.name, kTokenId, kObjectId, Kestrix::AuthType::Cert, certificate,
                                  Kestrix::LoginPolicy::CertOnly}});
        // The session's own logon, which ran as root, left the user's
        // (empty) login information file, which the unlock, running as the
        // user, writes into.
        Kestrix::removeLoginInfo(user.uid);
    }

    // Waits for the token form of the account: its token listed by the view.
    void startLocked()
    {
        start();
        ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
        // The token monitor lists the token and the view picks its form.
        std::this_thread::sleep_for(3s);
    }

    std::string helperDelay_;
    KestrixTest::TempDir state_;
    std::optional<TestToken::ModuleDirectory> directory_;
};

TEST_F(TokenUnlock, ThePinThroughPamKestrixUnlocks)
{
    startLocked();
    screenshot("token-form");
    type(kPin);
    const int status = supervisor().wait(40s);
    if (status != 0) {
        screenshot("token-unlock-failed");
    }
    EXPECT_EQ(status, 0) << supervisor().errors() << "helper: " << helperErrors()
                         << ::testing::PrintToString(KestrixTest::LogCollector::records());
    EXPECT_EQ(helperStarts(), 1u);
    EXPECT_EQ(lastHint(), std::string("false ") + kSessionPath);
    EXPECT_TRUE(Kestrix::loginInfoExists(KestrixTest::lockUser().uid));
}

TEST_F(TokenUnlock, AWrongPinIsRefusedOnTheTokenAndNoHelperStarts)
{
    startLocked();
    type("24680000");
    std::this_thread::sleep_for(4s);
    screenshot("wrong-pin");
    EXPECT_EQ(helperStarts(), 0u);
    EXPECT_TRUE(supervisor().running());
    EXPECT_EQ(lastHint(), std::string("true ") + kSessionPath);
    EXPECT_EQ(directory_->token(kTokenName).user.failedAttempts, 1u);
}

TEST_F(TokenUnlock, ABlockedPinLeavesNothingToSubmit)
{
    directory_->updateToken(kTokenName, [](TestToken::TokenState& token) {
        token.user.failedAttempts = token.user.maxRetries;
    });
    startLocked();
    screenshot("blocked-pin");
    type(kPin);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(helperStarts(), 0u);
    EXPECT_TRUE(supervisor().running());
    EXPECT_EQ(lastHint(), std::string("true ") + kSessionPath);
}

class TokenPulled : public TokenUnlock {
protected:
    void SetUp() override
    {
        helperDelay_ = "auth optional " + KestrixTest::systemPamModule("pam_exec.so") + " /bin/sleep 4\n";
        TokenUnlock::SetUp();
    }
};

TEST_F(TokenPulled, WhileTheHelperRunsTheScreenStaysLocked)
{
    startLocked();
    type(kPin);
    ASSERT_TRUE(KestrixTest::eventually([&] { return helperStarts() == 1; }, 10s));
    directory_->remove(0);
    std::this_thread::sleep_for(8s);
    screenshot("token-pulled");
    EXPECT_TRUE(supervisor().running());
    EXPECT_EQ(windowLines(), 1u);
    EXPECT_EQ(lastHint(), std::string("true ") + kSessionPath);
}

} // namespace

} // namespace LockScreenTest
