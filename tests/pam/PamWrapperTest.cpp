// The handle adapter inside a PAM module loaded by libpam (pam_wrapper):
// the probe module runs the adapter's operations, and pam_wrapper's helper
// modules preset and read back the PAM items the adapter uses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <libintl.h>

#include "PamServices.h"
#include "PamTransaction.h"
#include "Program.h"
#include "RussianLocale.h"
#include "Shell.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// Runs a probe module in small PAM stacks and checks what it tells the conversation and leaves in
// the PAM environment. Each service name stands for a fixed list of probe operations, so a test
// chooses its scenario by the service it opens and the answers it scripts, then authenticates and
// reads the PROBE_ variables. The suite's setup writes the services and adds the account before
// the first transaction, and each test starts a log collector of its own.
constexpr const char* kUser = "kxwrapper";

const std::string kProbe = KESTRIX_PROBE_MODULE;
const std::string kSetItems = KESTRIX_PAM_WRAPPER_MODULES "/pam_set_items.so";
const std::string kGetItems = KESTRIX_PAM_WRAPPER_MODULES "/pam_get_items.so";

// The operations become the module's arguments, split at spaces. An argument that contains spaces
// itself needs square brackets in PAM's syntax, as in "[info=first line]".
std::string probeLine(const std::string& operations)
{
    return "auth required " + kProbe + " " + operations + "\n";
}

// pam_wrapper reads the services once, so they are all written at the start.
void writeServices()
{
    // The suite setup runs once for PamWrapper and once more for NewPinDialogue, which inherits
    // it; the flag makes the second run do nothing.
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    const PamServices& services = PamServices::services();
    const std::string readItems = "auth required " + kGetItems + "\n";
    // The items are read back by the last module in the stack, so they show the state after the
    // probe's final operation.
    services.add("kx-pin", probeLine("pin pin forget-pin pin") + readItems);
    services.add("kx-forget", probeLine("pin forget-pin") + readItems);
    // The item must be set before the probe runs, or pin would find nothing and ask.
    services.add("kx-preset", "auth required " + kSetItems + "\n" + probeLine("pin"));
    // Named after the real service because the prompt depends on it: the same pin operation asks
    // "PIN-code: " under the kx- names and "[sudo] PIN-code for ..." here.
    services.add("sudo", probeLine("pin"));
    services.add("kx-new-pin", probeLine("new-pin pin"));
    services.add("kx-token-id", probeLine("token-id token-id"));
    services.add("kx-messages", probeLine("[info=first line] [error=second line]"));
    services.add("kx-info", probeLine("[info=nobody reads this]"));
    services.add("kx-user", probeLine("user passwd"));
    for (const char* service : {"login", "fly-dm", "lightdm"}) {
        services.add(service, probeLine("desktop greeter"));
    }
}

class PamWrapper : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        writeServices();
        // The account is added only in the sandbox, and only if it is missing, since the setup
        // runs for two suites and useradd fails on an existing name.
        if (KestrixTest::insideSandbox() && ::getpwnam(kUser) == nullptr) {
            // Without the two variables useradd runs outside pam_wrapper, with the system's own
            // PAM. It makes no home directory, and a group of the same name.
            KestrixTest::setUpShell(std::string("env -u LD_PRELOAD -u PAM_WRAPPER useradd -M -U ") + kUser);
        }
    }

    // The module's logger tells the conversation when it finds no log
    // collector; with one running, only the probe's own texts arrive.
    void SetUp() override
    {
        // Stands first because the following lines delete and create files under /run.
        KESTRIX_REQUIRE_SANDBOX();
        // A socket left by an earlier collector would end the wait below before the new one has
        // made its own.
        std::filesystem::remove(kCollectorSocket);
        collector_.emplace(std::vector<std::string>{"env", "-u", "LD_PRELOAD", KESTRIX_LOG_BINARY});
        ASSERT_TRUE(KestrixTest::eventually(
            [&] { return std::filesystem::exists(kCollectorSocket) || !collector_->running(); }))
            << collector_->errors();
    }

private:
    static constexpr const char* kCollectorSocket = "/run/kestrix/kestrix_log.socket";
    // Optional so that the program starts in SetUp, after the old socket is gone, and not when the
    // fixture is constructed.
    std::optional<KestrixTest::Program> collector_;
};

TEST_F(PamWrapper, PinIsAskedOnceUntilForgotten)
{
    Conversation conversation{{"1111", "2222"}};
    PamTransaction transaction("kx-pin", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    // Traced through "pin pin forget-pin pin": the first pin asks and gets "1111", the second asks
    // nothing, and after forget-pin the third asks again and gets "2222". That makes two prompts
    // for three operations, and the last PIN is the one left in PROBE_PIN.
    EXPECT_THAT(conversation.secretPrompts, ElementsAre("PIN-code: ", "PIN-code: "));
    EXPECT_THAT(transaction.env("PROBE_PIN"), Optional(std::string("2222")));
    // The PIN went through PAM_AUTHTOK, where the next modules find it.
    EXPECT_THAT(transaction.env("PAM_AUTHTOK"), Optional(std::string("2222")));

    Conversation forgetting{{"3333"}};
    PamTransaction second("kx-forget", kUser, forgetting);
    ASSERT_EQ(second.authenticate(), PAM_SUCCESS);
    // The probe did get "3333", but forget-pin cleared the item before the reading module ran, so
    // there is no variable at all.
    EXPECT_EQ(second.env("PAM_AUTHTOK"), std::nullopt);
}

TEST_F(PamWrapper, APinSetByAnEarlierModuleIsTakenUnasked)
{
    ::setenv("PAM_AUTHTOK", "preset-1234", 1); // what pam_set_items puts in the item
    Conversation conversation;
    PamTransaction transaction("kx-preset", kUser, conversation);
    // The result is kept and checked only after the variable is removed: a failing ASSERT leaves
    // the test at once and would pass PAM_AUTHTOK on to the tests after it.
    const int code = transaction.authenticate();
    ::unsetenv("PAM_AUTHTOK");
    ASSERT_EQ(code, PAM_SUCCESS);
    EXPECT_THAT(transaction.env("PROBE_PIN"), Optional(std::string("preset-1234")));
    EXPECT_THAT(conversation.secretPrompts, IsEmpty());
}

TEST_F(PamWrapper, SudoNamesTheUserInThePrompt)
{
    Conversation conversation{{"1111"}};
    PamTransaction transaction("sudo", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_THAT(conversation.secretPrompts, ElementsAre(std::string("[sudo] PIN-code for ") + kUser + ": "));
}

// One run of the new PIN dialogue. The result is the new PIN itself or the text "error <PAM code>:
// <message>", and the prompts are listed in the order they are asked, with the one from the later
// pin operation included.
struct NewPinCase {
    const char* name;
    std::vector<std::optional<std::string>> answers;
    const char* result;
    // What pin gives afterwards: the new PIN unasked, or a PIN it asks for.
    const char* pinAfter;
    std::vector<std::string> prompts;
};

class NewPinDialogue : public PamWrapper, public ::testing::WithParamInterface<NewPinCase> {};

// A failed dialogue still authenticates, because the probe reports the error in PROBE_NEW_PIN and
// goes on to its next operation. With "4321" and "4322" nothing is cached, so pin has to ask and
// takes the third answer, "1111"; with two equal answers it returns "4321" and no third prompt
// appears.
TEST_P(NewPinDialogue, AsksTwiceAndCachesOnlyAMatchingPin)
{
    Conversation conversation{GetParam().answers};
    PamTransaction transaction("kx-new-pin", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_THAT(transaction.env("PROBE_NEW_PIN"), Optional(std::string(GetParam().result)));
    EXPECT_THAT(transaction.env("PROBE_PIN"), Optional(std::string(GetParam().pinAfter)));
    EXPECT_EQ(conversation.secretPrompts, GetParam().prompts);
}

const std::string kNew = "New PIN-code: ";
const std::string kRetype = "Retype new PIN-code: ";
const std::string kPin = "PIN-code: ";

// An abort at the first prompt skips the retype prompt, so its row has two prompts where the abort
// at the second has three. The row names become part of the test names, where gtest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, NewPinDialogue,
    ::testing::Values(
        NewPinCase{"same", {"4321", "4321"}, "4321", "4321", {kNew, kRetype}},
        NewPinCase{"different", {"4321", "4322", "1111"}, "error 24: PIN-codes don't match", "1111",
                   {kNew, kRetype, kPin}},
        NewPinCase{"abortedFirst", {std::nullopt, "1111"}, "error 20: PIN-code change has been aborted", "1111",
                   {kNew, kPin}},
        NewPinCase{"abortedSecond", {"4321", std::nullopt, "1111"}, "error 20: PIN-code change has been aborted",
                   "1111", {kNew, kRetype, kPin}}),
    [](const ::testing::TestParamInfo<NewPinCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(PamWrapper, TokenIdIsAskedOnceWithEcho)
{
    Conversation conversation{{"0000000011"}};
    PamTransaction transaction("kx-token-id", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    // The service runs token-id twice and only one answer is scripted: the second operation reuses
    // the first one's value without asking.
    EXPECT_THAT(conversation.echoedPrompts, ElementsAre("Token Id: "));
    EXPECT_THAT(conversation.secretPrompts, IsEmpty());
    EXPECT_THAT(transaction.env("PROBE_TOKEN_ID"), Optional(std::string("0000000011")));
}

// The graphical logon recognises "Token Id: " as it is, in every language.
TEST_F(PamWrapper, PromptsAreTranslatedButTheTokenIdPrompt)
{
    // Points the text domain at the test catalogues before the first prompt is looked up;
    // otherwise gettext would search its default directory.
    bindtextdomain("kestrixsuite", KESTRIX_TEST_CATALOGUES);
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    Conversation sudo{{"1111"}};
    PamTransaction sudoTransaction("sudo", kUser, sudo);
    ASSERT_EQ(sudoTransaction.authenticate(), PAM_SUCCESS);
    EXPECT_THAT(sudo.secretPrompts, ElementsAre(std::string("[sudo] ПИН-код для ") + kUser + ": "));

    Conversation newPin{{"4321", "4322", "1111"}};
    PamTransaction newPinTransaction("kx-new-pin", kUser, newPin);
    ASSERT_EQ(newPinTransaction.authenticate(), PAM_SUCCESS);
    EXPECT_THAT(newPin.secretPrompts, ElementsAre("Новый ПИН-код: ", "Повторите новый ПИН-код: ", "ПИН-код: "));
    // Only what the user is asked is translated here: the message the probe reports stays English
    // under the Russian locale.
    EXPECT_THAT(newPinTransaction.env("PROBE_NEW_PIN"), Optional(std::string("error 24: PIN-codes don't match")));

    Conversation tokenId{{"11"}};
    PamTransaction tokenIdTransaction("kx-token-id", kUser, tokenId);
    ASSERT_EQ(tokenIdTransaction.authenticate(), PAM_SUCCESS);
    EXPECT_THAT(tokenId.echoedPrompts, ElementsAre("Token Id: "));
}

TEST_F(PamWrapper, MessagesReachTheConversation)
{
    Conversation conversation;
    PamTransaction transaction("kx-messages", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_THAT(conversation.information, ElementsAre("first line"));
    EXPECT_THAT(conversation.errors, ElementsAre("second line"));
}

TEST_F(PamWrapper, AConversationThatCannotShowMessagesCostsTwoSeconds)
{
    Conversation conversation;
    conversation.refuseMessages = true;
    PamTransaction transaction("kx-info", kUser, conversation);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    const auto spent = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the module waits after a refused message, the upper one that the
    // wait isn't made twice. The steady clock keeps changes of the system time out of the
    // measurement.
    EXPECT_GE(spent, std::chrono::seconds(2));
    EXPECT_LT(spent, std::chrono::seconds(4));
    // Set but empty, which differs from unset: the operation was carried out and reported no
    // error, although its text reached nobody.
    EXPECT_THAT(transaction.env("PROBE_INFO"), Optional(std::string()));
}

TEST_F(PamWrapper, UsersWithAndWithoutAPasswdEntry)
{
    const passwd* entry = ::getpwnam(kUser);
    ASSERT_NE(entry, nullptr);
    {
        Conversation conversation;
        PamTransaction transaction("kx-user", kUser, conversation);
        ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
        EXPECT_THAT(transaction.env("PROBE_USER"), Optional(std::string(kUser)));
        // Expected as name:uid:gid, with the ids read from the system because useradd chose them.
        EXPECT_THAT(transaction.env("PROBE_PASSWD"), Optional(std::string(kUser) + ":" +
                                                              std::to_string(entry->pw_uid) + ":" +
                                                              std::to_string(entry->pw_gid)));
    }
    Conversation conversation;
    PamTransaction transaction("kx-user", "kxnosuchuser", conversation);
    // An unknown account doesn't stop the probe. The user operation still gives the name, and only
    // the passwd lookup ends in an error text.
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_THAT(transaction.env("PROBE_USER"), Optional(std::string("kxnosuchuser")));
    EXPECT_THAT(transaction.env("PROBE_PASSWD"), Optional(std::string("error: User is unknown")));
    EXPECT_EQ(transaction.user(), "kxnosuchuser");
}

TEST_F(PamWrapper, GreetersAndTheirDesktop)
{
    // A null desktopVariable leaves XDG_CURRENT_DESKTOP unset, while "" sets it to an empty value.
    struct Case {
        const char* service;
        const char* desktopVariable;
        const char* desktop;
        const char* greeter;
    };
    // An empty variable counts like an unset one: fly-dm gives "fly" in both rows. lightdm has no
    // desktop of its own and gives "" until the variable says "KDE", and login is the only one
    // that is not a greeter.
    for (const Case& c : {Case{"login", nullptr, "", "no"}, Case{"fly-dm", nullptr, "fly", "yes"},
                          Case{"fly-dm", "", "fly", "yes"}, Case{"lightdm", nullptr, "", "yes"},
                          Case{"lightdm", "KDE", "KDE", "yes"}}) {
        SCOPED_TRACE(c.service + std::string(" ") + (c.desktopVariable ? c.desktopVariable : "unset"));
        Conversation conversation;
        PamTransaction transaction(c.service, kUser, conversation);
        if (c.desktopVariable != nullptr) {
            // Has to come before authenticate, during which the probe reads the environment.
            transaction.putenv(std::string("XDG_CURRENT_DESKTOP=") + c.desktopVariable);
        }
        ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
        EXPECT_THAT(transaction.env("PROBE_DESKTOP"), Optional(std::string(c.desktop)));
        EXPECT_THAT(transaction.env("PROBE_GREETER"), Optional(std::string(c.greeter)));
    }
}

} // namespace
