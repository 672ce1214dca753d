// The lock screen's unlock as its parts meet: the conversation interpreter
// over the driver, the real helper at its fixed path and pam_unix with the
// account's password. The lock screen runs as the locked user, so the test
// program runs its inner case again under the account's ids.
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include <QCoreApplication>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LockPamSandbox.h"
#include "lock-screen/PamManagerLocker.h"
#include "managers/LoginManager.h"

namespace {

using namespace KestrixTest;

constexpr const char* kInnerFlag = "KESTRIX_LOCKPAM_AS_CALLER";
constexpr const char* kInnerPassword = "KESTRIX_LOCKPAM_PASSWORD";

// Inner case: one unlock attempt, its outcome on standard output.
TEST(AsCaller, UnlockAttempt)
{
    const char* password = std::getenv(kInnerPassword);
    if (std::getenv(kInnerFlag) == nullptr || password == nullptr) {
        GTEST_SKIP() << "run by the outer case under the locked account's ids";
    }
    int argc = 1;
    char name[] = "lock-screen";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::string outcome = "none";
    {
        Managers::LoginManager manager(std::make_shared<Managers::PamManagerLocker>());
        QObject::connect(&manager, &Managers::LoginManager::successLogin, &app, [&] {
            outcome = "success";
            app.quit();
        });
        QObject::connect(&manager, &Managers::LoginManager::loginFailed, &app, [&](const QString&) {
            outcome = "failed";
            app.quit();
        });
        QTimer::singleShot(30000, &app, [&] { app.quit(); });
        manager.login(Username(QString(kLockUserName)),
                      Primitives::AuthTokDesc{Primitives::Password, Utils::SecureString(password), std::nullopt},
                      std::nullopt);
        app.exec();
    }
    std::cout << "outcome: " << outcome << std::endl;
}

struct UnlockCase {
    std::string name;
    std::string password;
    std::string outcome;
};

std::ostream& operator<<(std::ostream& out, const UnlockCase& testCase) { return out << testCase.name; }

class LockScreenUnlock : public ::testing::TestWithParam<UnlockCase> {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        if (std::getenv(kInnerFlag) != nullptr) {
            GTEST_SKIP() << "inner run";
        }
        suppressPamLeaksInChildren();
        lockUser();
        installAsLockPam(KESTRIX_LOCKPAM_HELPER);
        writeFlyQdmService("auth required " + systemPamModule("pam_unix.so") + " nodelay\n"
                           "account required " + systemPamModule("pam_unix.so") + "\n");
    }
};

TEST_P(LockScreenUnlock, InterpreterDriverHelperAndPamUnix)
{
    const LockUser& user = lockUser();
    // Under another identity the child starts from the fixed environment:
    // what it is to read is named.
    Utils::Process inner(Utils::ProcessOptions{"/proc/self/exe",
                                               {"--gtest_filter=AsCaller.UnlockAttempt"},
                                               user.uid,
                                               user.gid,
                                               false,
                                               std::nullopt,
                                               {{kInnerFlag, "1"}, {kInnerPassword, GetParam().password}}});
    std::string output;
    for (std::string piece = inner.readOutput(); !piece.empty(); piece = inner.readOutput()) {
        output += piece;
    }
    const int status = inner.wait();
    EXPECT_EQ(status, 0) << output << inner.readAllErrors();
    EXPECT_THAT(output, ::testing::HasSubstr("outcome: " + GetParam().outcome + "\n")) << inner.readAllErrors();
}

INSTANTIATE_TEST_SUITE_P(LockScreen, LockScreenUnlock,
                         ::testing::Values(UnlockCase{"RightPassword", "Lock-Pass-42", "success"},
                                           UnlockCase{"WrongPassword", "Not-The-Pass", "failed"}),
                         [](const auto& testCase) { return testCase.param.name; });

} // namespace
