// A forced password change through the real pam_unix: an account made in
// the sandbox with useradd whose password chage has marked as expired.
// Account management asks for a new token; chauthtok then takes it.
#include <ctime>
#include <fstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PamServices.h"
#include "Shell.h"
#include "core/PamClient.h"
#include "core/PamExceptions.h"
#include "core/PamPrompts.h"
#include "utils/Command.h"

namespace {

using ::testing::ElementsAre;
using KestrixTest::insideSandbox;

class ExpiredPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideSandbox()) {
            GTEST_SKIP() << "changes system files: run through kestrix-sandbox";
        }
        // Set-up tools run without the wrapper: none of them should read our services.
        const auto result = Utils::runCommand(
            "env -u LD_PRELOAD -u PAM_WRAPPER sh -c '"
            "useradd -M kxexpired && usermod -p \"$(openssl passwd -6 Old-Pass-123)\" kxexpired"
            " && chage -d 0 kxexpired' 2>&1");
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        const std::string unix = PamServices::systemModule("pam_unix.so");
        PamServices::services().add("kestrix-local-passwd",
                      "auth required " + unix + "\naccount required " + unix + "\npassword required " + unix + "\n");
    }

    void TearDown() override
    {
        if (insideSandbox()) {
            // Forced: the sandboxes share the process table, and another
            // test's user of the same uid may be running something.
            Utils::runCommand("env -u LD_PRELOAD -u PAM_WRAPPER userdel -f kxexpired");
        }
    }
};

struct Recorder {
    explicit Recorder(std::vector<std::string> scripted) : answers(std::move(scripted)) {}

    std::vector<std::string> answers;
    std::vector<std::string> prompts;
    std::vector<std::string> errors;

    Pam::ConversationHandlers handlers()
    {
        return {[](const char*) {}, [this](const char* text) { errors.emplace_back(text); },
                [](const char*) -> std::string { throw std::runtime_error("unexpected prompt"); },
                [this](const char* prompt) {
                    prompts.emplace_back(prompt);
                    if (answers.empty()) {
                        throw std::runtime_error("no answer left");
                    }
                    Utils::SecureString answer(answers.front().c_str());
                    answers.erase(answers.begin());
                    return answer;
                }};
    }
};

TEST_F(ExpiredPassword, AccountManagementAsksForANewTokenAndChauthtokSetsIt)
{
    Recorder recorder{{"Old-Pass-123", "Kx9-Strong-Passw0rd", "Kx9-Strong-Passw0rd"}};
    {
        Pam::PamClient client("kestrix-local-passwd", "kxexpired", recorder.handlers());
        client.authenticate();
        client.acctMgmt();
        ASSERT_TRUE(client.isNewAuthTokRequired());
        EXPECT_THAT(recorder.errors,
                    ElementsAre("You are required to change your password immediately (administrator enforced)."));
        client.chauthtok(0);
        EXPECT_FALSE(client.isNewAuthTokRequired());
    }
    ASSERT_EQ(recorder.prompts.size(), 3u);
    EXPECT_TRUE(Pam::isPasswordPrompt(recorder.prompts[0].c_str()));
    // As root, pam_unix asks no current password.
    EXPECT_TRUE(Pam::isNewPasswordPrompt(recorder.prompts[1].c_str()));
    EXPECT_TRUE(Pam::isRetypeNewPasswordPrompt(recorder.prompts[2].c_str()));

    // The new password is in force and no longer expired.
    Recorder again{{"Kx9-Strong-Passw0rd"}};
    Pam::PamClient client("kestrix-local-passwd", "kxexpired", again.handlers());
    client.authenticate();
    client.acctMgmt();
    EXPECT_FALSE(client.isNewAuthTokRequired());
}

TEST_F(ExpiredPassword, AFailedChangeLeavesItsOwnCodeAsTheLastOne)
{
    // The retyped password differs.
    Recorder recorder{{"Old-Pass-123", "Kx9-Strong-Passw0rd", "Other-Passw0rd-9"}};
    Pam::PamClient client("kestrix-local-passwd", "kxexpired", recorder.handlers());
    client.authenticate();
    client.acctMgmt();
    ASSERT_TRUE(client.isNewAuthTokRequired());
    try {
        client.chauthtok(0);
        FAIL() << "no exception";
    } catch (const Pam::PamCodeException& e) {
        EXPECT_NE(e.code(), PAM_SUCCESS);
        EXPECT_NE(e.code(), PAM_NEW_AUTHTOK_REQD);
    }
    EXPECT_FALSE(client.isNewAuthTokRequired());
}

} // namespace
