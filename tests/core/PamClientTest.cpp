// Pam::PamClient against real libpam through pam_wrapper, with the helper
// modules pam_matrix (a password file with chauthtok) and pam_chatty
// (information and error messages); pamtester runs on the same service
// files as a second client.
#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PamEndSpy.h"
#include "PamServices.h"
#include "RussianLocale.h"
#include "core/PamClient.h"
#include "core/PamExceptions.h"
#include "core/PamPrompts.h"
#include "utils/Command.h"

namespace {

using ::testing::ElementsAre;

// Answers from a script and a record of everything PAM said.
struct Conversation {
    // With no script, the first prompt of either kind is refused.
    explicit Conversation(std::vector<std::string> scripted = {}) : answers(std::move(scripted)) {}

    std::vector<std::string> answers;
    std::vector<std::string> prompts;
    std::vector<std::string> echoedPrompts;
    std::vector<std::string> information;
    std::vector<std::string> errors;

    // Takes answers from the front, one for each prompt, whether echoed or not. Throwing on an
    // empty script makes a surplus prompt fail the PAM call instead of receiving an invented
    // answer.
    std::string next()
    {
        if (answers.empty()) {
            throw std::runtime_error("no answer left");
        }
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    // The handlers capture this object by address, so it must stay in place and outlive any client
    // that may still call them.
    Pam::ConversationHandlers handlers()
    {
        return {
            [this](const char* text) { information.emplace_back(text); },
            [this](const char* text) { errors.emplace_back(text); },
            [this](const char* prompt) {
                // The prompt is recorded before next() can throw, so a refused prompt still shows
                // up in the lists.
                echoedPrompts.emplace_back(prompt);
                return next();
            },
            [this](const char* prompt) {
                prompts.emplace_back(prompt);
                return Utils::SecureString(next().c_str());
            },
        };
    }
};

class PamClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The parameterised suite below derives from this fixture and inherits this function, so
        // it runs once for each suite. The flag keeps the service files from being added twice in
        // one process.
        static bool written = false;
        if (written) {
            return;
        }
        written = true;
        const PamServices& services = PamServices::services();
        // The path of the password file is fixed in the service lines here, while its contents are
        // rewritten by SetUp before each test.
        const std::string matrix = PamServices::matrix() + " passdb=" + passdbPath().string();
        services.add("kestrix-matrix", "auth required " + matrix + "\naccount required " + matrix +
                                           "\npassword required " + matrix + "\nsession required " + matrix + "\n");
        // Only an auth line: this service is good for authenticate() and nothing else in these
        // tests.
        services.add("kestrix-matrix-echo", "auth required " + matrix + " echo\n");
        services.add("kestrix-chatty", "auth required " + PamServices::chatty() + " num_lines=2 info error\n");
        // The first module has to know the user before it can compare it with alice, so a client
        // started without a user is asked for the name before the password prompt of the second
        // module.
        services.add("kestrix-ask-user", "auth required " + PamServices::systemModule("pam_succeed_if.so") +
                                             " quiet user = alice\nauth required " + matrix + "\n");
    }

    // Every test starts from the same passwords.
    void SetUp() override { PamServices::services().write("passdb", "alice:secret:kestrix-matrix\nbob:pw:elsewhere\n"); }

    static std::filesystem::path passdbPath() { return PamServices::services().directory() / "passdb"; }

    // pamtester's verdict on the same service, user and password.
    static bool pamtesterAuthenticates(const std::string& service, const std::string& user,
                                       const std::string& password)
    {
        // Service and user become bare words of a shell command, so they must contain no spaces or
        // shell characters. The password travels on standard input instead, ended by a newline
        // like a typed line.
        const std::string command = std::string(KESTRIX_PAMTESTER) + " " + service + " " + user +
                                    " authenticate >/dev/null 2>&1";
        // Exit status 0 is the only verdict used. The output is discarded, so a false result does
        // not tell a wrong password from another failure.
        return Utils::runCommandWithInput(command, password + "\n") == 0;
    }

    // Reads the file afresh on each call, so it shows what a module has written since SetUp.
    static std::string passdb()
    {
        std::ifstream in(passdbPath());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The expected verdict holds for both clients: PamClient and pamtester must each agree with it.
struct PasswordCase {
    const char* password;
    bool accepted;
};

class PamAuthentication : public PamClient, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(PamAuthentication, AgreesWithPamtester)
{
    Conversation conversation{{GetParam().password}};
    bool accepted = true;
    {
        // The inner block destroys the client before pamEndRecord() is read below. Without it the
        // record would still describe an earlier transaction.
        Pam::PamClient client("kestrix-matrix", "alice", conversation.handlers());
        try {
            client.authenticate();
        } catch (const Pam::PamCodeException& e) {
            accepted = false;
            EXPECT_EQ(e.code(), PAM_AUTH_ERR);
            EXPECT_STREQ(e.what(), "Authentication failure");
        }
    }
    EXPECT_EQ(accepted, GetParam().accepted);
    EXPECT_THAT(conversation.prompts, ElementsAre("Password: "));
    // The transaction was ended with the code of the last call.
    EXPECT_EQ(pamEndRecord().lastStatus, accepted ? PAM_SUCCESS : PAM_AUTH_ERR);
    // Compared with the expected value rather than with the first result, so two clients that are
    // wrong in the same way still fail.
    EXPECT_EQ(pamtesterAuthenticates("kestrix-matrix", "alice", GetParam().password), GetParam().accepted);
}

// The empty password is a real answer, not a refusal: the prompt is still recorded once and the
// result is PAM_AUTH_ERR, as for "wrong".
INSTANTIATE_TEST_SUITE_P(Passwords, PamAuthentication,
                         ::testing::Values(PasswordCase{"secret", true}, PasswordCase{"wrong", false},
                                           PasswordCase{"", false}));

TEST_F(PamClient, AnEmptyUserIsLeftToTheModulesToAskFor)
{
    // The order matters, because both prompt kinds draw on one script: "alice" answers the login
    // prompt and "secret" the password prompt.
    Conversation conversation{{"alice", "secret"}};
    Pam::PamClient client("kestrix-ask-user", "", conversation.handlers());
    client.authenticate();
    // Must be an ASSERT, since front() on an empty vector in the next check would be undefined.
    ASSERT_THAT(conversation.echoedPrompts, ElementsAre("login:"));
    EXPECT_TRUE(Pam::isLoginPrompt(conversation.echoedPrompts.front().c_str()));
}

TEST_F(PamClient, AGivenUserIsNotAskedFor)
{
    // Only one answer is scripted, so an unwanted login prompt would use up "secret" and leave the
    // password prompt without one.
    Conversation conversation{{"secret"}};
    Pam::PamClient client("kestrix-ask-user", "alice", conversation.handlers());
    client.authenticate();
    EXPECT_TRUE(conversation.echoedPrompts.empty());
}

TEST_F(PamClient, APromptWithEchoGoesToItsOwnHandler)
{
    Conversation conversation{{"secret"}};
    Pam::PamClient client("kestrix-matrix-echo", "alice", conversation.handlers());
    client.authenticate();
    EXPECT_THAT(conversation.echoedPrompts, ElementsAre("Password: "));
    EXPECT_TRUE(conversation.prompts.empty());
}

TEST_F(PamClient, InformationAndErrorMessagesReachTheirHandlers)
{
    Conversation conversation;
    Pam::PamClient client("kestrix-chatty", "alice", conversation.handlers());
    client.authenticate();
    // Each() also accepts an empty list, so the two EXPECT_FALSE checks below are what prove that
    // messages arrived at all. Their number is left open.
    EXPECT_THAT(conversation.information, ::testing::Each(std::string("Authentication succeeded")));
    EXPECT_THAT(conversation.errors, ::testing::Each(std::string("Authentication generated an error")));
    EXPECT_FALSE(conversation.information.empty());
    EXPECT_FALSE(conversation.errors.empty());
}

TEST_F(PamClient, AHandlerThatRefusesFailsTheCall)
{
    Conversation conversation; // no answers: the handler throws
    {
        Pam::PamClient client("kestrix-matrix", "alice", conversation.handlers());
        try {
            client.authenticate();
            FAIL() << "no exception";
        } catch (const Pam::PamCodeException& e) {
            // Which failure code comes back is the module's choice once the conversation has
            // failed, so only success is ruled out.
            EXPECT_NE(e.code(), PAM_SUCCESS);
        }
    }
    EXPECT_NE(pamEndRecord().lastStatus, PAM_SUCCESS);
}

TEST_F(PamClient, AnEmptyHandlerFailsTheCall)
{
    // No handler is set. The missing callable has to surface as a PamCodeException from
    // authenticate(), not as an exception thrown through libpam's C code.
    Pam::ConversationHandlers handlers;
    Pam::PamClient client("kestrix-matrix", "alice", handlers);
    EXPECT_THROW(client.authenticate(), Pam::PamCodeException);
}

TEST_F(PamClient, AccountManagementAcceptsOrRaises)
{
    Conversation alice{{"secret"}};
    Pam::PamClient allowed("kestrix-matrix", "alice", alice.handlers());
    allowed.authenticate();
    allowed.acctMgmt();
    EXPECT_FALSE(allowed.isNewAuthTokRequired());

    // bob's password is fine, but the service is not his.
    Conversation bob{{"pw"}};
    // The third field of bob's line in the password file is "elsewhere", not kestrix-matrix.
    // Authentication looks at the password and passes; account management compares the service and
    // refuses.
    Pam::PamClient refused("kestrix-matrix", "bob", bob.handlers());
    refused.authenticate();
    try {
        refused.acctMgmt();
        FAIL() << "no exception";
    } catch (const Pam::PamCodeException& e) {
        EXPECT_EQ(e.code(), PAM_PERM_DENIED);
        EXPECT_STREQ(e.what(), "Permission denied");
    }
    // A plain refusal must not be mistaken for an expired password, which would send the caller on
    // to chauthtok().
    EXPECT_FALSE(refused.isNewAuthTokRequired());
}

TEST_F(PamClient, ChauthtokAsksItsPromptsAndChangesThePassword)
{
    // One answer for each prompt in turn: the old password, the new one and its repetition. No
    // authenticate() call comes first, so the module itself checks the old password.
    Conversation conversation{{"secret", "Renewed-1", "Renewed-1"}};
    {
        Pam::PamClient client("kestrix-matrix", "alice", conversation.handlers());
        client.chauthtok(0);
    }
    EXPECT_THAT(conversation.prompts, ElementsAre("Old password: ", "New Password :", "Verify New Password :"));
    EXPECT_THAT(passdb(), ::testing::HasSubstr("alice:Renewed-1:kestrix-matrix"));

    Conversation again{{"Renewed-1"}};
    // The temporary client lives until the end of this statement. A refusal would throw out of the
    // test body and fail the test.
    Pam::PamClient("kestrix-matrix", "alice", again.handlers()).authenticate();
    EXPECT_TRUE(pamtesterAuthenticates("kestrix-matrix", "alice", "Renewed-1"));
    // The old password must stop working too; otherwise a change that merely added a second
    // password would pass.
    EXPECT_FALSE(pamtesterAuthenticates("kestrix-matrix", "alice", "secret"));
}

// Nothing is compared here: each call reports failure by throwing, so reaching the end is the
// test.
TEST_F(PamClient, SessionsOpenAndClose)
{
    Conversation conversation{{"secret"}};
    Pam::PamClient client("kestrix-matrix", "alice", conversation.handlers());
    client.authenticate();
    client.openSession();
    client.closeSession();
}

TEST_F(PamClient, AServiceThatCannotStartRaisesWithoutEndingATransaction)
{
    // Neither the service nor "other" exists in the wrapper's directory.
    const int endsBefore = pamEndRecord().calls;
    Conversation conversation;
    try {
        // The constructor throws, so no client exists and no destructor runs. The check after the
        // catch shows that nothing else called pam_end either.
        Pam::PamClient client("kestrix-no-such-service", "alice", conversation.handlers());
        FAIL() << "no exception";
    } catch (const Pam::PamCodeException& e) {
        EXPECT_EQ(e.code(), PAM_ABORT);
    }
    EXPECT_EQ(pamEndRecord().calls, endsBefore);
}

TEST_F(PamClient, AMovedClientAnswersWithItsOwnHandlers)
{
    Conversation conversation{{"secret"}};
    // Held by pointer so that the source can be destroyed while the target lives on. Were the
    // conversation data still to point into the source, authenticate() would use freed memory.
    auto source = std::make_unique<Pam::PamClient>("kestrix-matrix", "alice", conversation.handlers());
    Pam::PamClient target(std::move(*source));
    // PAM must no longer reach the source's handlers.
    source.reset();
    target.authenticate();
    EXPECT_THAT(conversation.prompts, ElementsAre("Password: "));
}

TEST_F(PamClient, ReplacedHandlersAnswerTheNextCall)
{
    // The two scripts differ on purpose: had the old handlers answered, "wrong" would make
    // authenticate() throw.
    Conversation first{{"wrong"}};
    Conversation second{{"secret"}};
    Pam::PamClient client("kestrix-matrix", "alice", first.handlers());
    EXPECT_EQ(client.setConversationHandlers(second.handlers()), PAM_SUCCESS);
    client.authenticate();
    EXPECT_TRUE(first.prompts.empty());
    EXPECT_THAT(second.prompts, ElementsAre("Password: "));
}

TEST_F(PamClient, InRussianTheUserMessageIsTranslatedAndTheMessageStaysEnglish)
{
    // Kept for the whole test, so the Russian locale is in force both when the exception is made
    // and when its messages are read.
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    Conversation conversation{{"wrong"}};
    Pam::PamClient client("kestrix-matrix", "alice", conversation.handlers());
    try {
        client.authenticate();
        FAIL() << "no exception";
    } catch (const Pam::PamCodeException& e) {
        EXPECT_STREQ(e.what(), "Authentication failure");
        EXPECT_EQ(e.userMessage(), "Сбой при проверке подлинности");
    }
    // Passing null only queries the locale. It must still be Russian, so obtaining the English
    // text may not leave the process in another locale.
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "ru_RU.UTF-8");
}

} // namespace
