// Domain accounts through the real module, over the sssd stand-in
// (sss-standin/SssStandin.cpp), which records what it saw: certificate
// logon with the PIN and the current-token file, password logon with the
// token's strong password, and the lookup's domain accounts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kExtensions = "GDM_SUPPORTED_PAM_EXTENSIONS";

class DomainCertificate : public Authentication {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        // A skip in the base SetUp only returns from that function; without this check the
        // registration would still run.
        if (IsSkipped()) {
            return;
        }
        registerOnTokens({kTokenId}, domainRecord());
        label_ = certificateLabel();
    }

    Outcome logOn(const std::vector<std::string>& extraControl = {})
    {
        std::vector<std::string> lines{std::string("secret=") + kPin, "entry=" + label_};
        lines.insert(lines.end(), extraControl.begin(), extraControl.end());
        tellStandin(lines);
        // The password is a spare answer: it would be there if the stack went on past the module.
        return authenticate({kPin, kPassword}, "kx-auth", kDomainUser);
    }

    std::string label_;
};

TEST_F(DomainCertificate, TheTokenFileNamesTheTokenDuringTheNestedCallOnly)
{
    const Outcome outcome = logOn();
    EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.errors, IsEmpty());
    // The whole record in order. The token file is seen both before the selection and after the
    // PIN was given, so it must last for the whole nested conversation, not just for its start.
    EXPECT_THAT(recorded(), ElementsAre("authenticate flags=0", "extensions=(unset)",
                                        std::string("token file=") + kTokenId, "selected=1",
                                        std::string("secret=") + kPin, std::string("token file=") + kTokenId,
                                        // The expired-password check, run once.
                                        "acct_mgmt flags=0"));
    // symlink_status also notices a dangling link, so nothing at all may remain at the path.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
}

TEST_F(DomainCertificate, ANestedFailureEndsTheStackAndTheTokenFileGoes)
{
    const Outcome outcome = logOn({"secret=something else"});
    // The stack ends at the module: no later module is given the PIN.
    EXPECT_EQ(outcome.result, PAM_SERVICE_ERR) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.errors, ElementsAre(kContactAdministrator));
    EXPECT_THAT(recorded(), Contains(std::string("token file=") + kTokenId));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
    const std::vector<std::string> records = KestrixTest::LogCollector::recordsWhenThere(4);
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), userFailure(kDomainUser, "PAM_SERVICE_ERR",
                                          "Error in pam_sss has occurred: Authentication failure"));
}

// What any account plants at the file's old place in /tmp, directory,
// file, link or FIFO, neither stops the logon nor steers its token.
TEST_F(DomainCertificate, NothingPlantedAtTheOldPlaceInTmpGetsInTheWay)
{
    const fs::path oldPlace = "/tmp/kestrix_current_token";
    // The four kinds of obstacle: a filled directory, a file naming another token, a link to a
    // system file, and a FIFO that could block whoever opens it.
    const std::vector<std::string> plants = {"mkdir -p " + oldPlace.string() + "/x", "echo 0000000099 > " + oldPlace.string(),
                                             "ln -s /etc/passwd " + oldPlace.string(), "mkfifo " + oldPlace.string()};
    for (const std::string& plant : plants) {
        SCOPED_TRACE(plant);
        // Each round needs a free path, or the next plant would land in or on the previous one.
        fs::remove_all(oldPlace);
        // Runs as an unprivileged account without extra groups, so what is planted does not belong
        // to root.
        KestrixTest::setUpShell("setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + plant + "'");
        const Outcome outcome = logOn();
        EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
        EXPECT_THAT(recorded(), Contains(std::string("token file=") + kTokenId));
        EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
        // Otherwise a "token file=" line of this round could satisfy the check in the next.
        fs::remove(kStandinRecord);
    }
    fs::remove_all(oldPlace);
}

TEST_F(DomainCertificate, ALinkPlantedAtTheTokenFileIsRemovedNotFollowed)
{
    const fs::path victim = "/tmp/kx-victim";
    Utils::writeFile(victim, "untouched");
    // The directory must exist before a link can be put in it. It is created by root here, so only
    // the link is out of order.
    fs::create_directories(Kestrix::kCurrentTokenDir);
    fs::create_symlink(victim, Kestrix::kCurrentTokenPath);
    const Outcome outcome = logOn();
    EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(recorded(), Contains(std::string("token file=") + kTokenId));
    // The file behind the link is unchanged, although the token id was seen at the path during the
    // call.
    EXPECT_EQ(Utils::readFile(victim), "untouched");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
}

// The greeter's extensions are hidden from sssd and come back afterwards,
// whatever its answer.
TEST_F(DomainCertificate, GreeterExtensionsAreUnsetDuringTheNestedCall)
{
    // One round where the nested call succeeds and one where it fails, since the variable has to
    // return on both ways out.
    for (const std::string secret : {kPin, "something else"}) {
        SCOPED_TRACE(secret);
        fs::remove(kStandinRecord);
        ::setenv(kExtensions, "gdm-choice-list", 1);
        // The outcome is ignored on purpose; only the environment matters here.
        logOn({"secret=" + secret});
        EXPECT_THAT(recorded(), Contains("extensions=(unset)"));
        ASSERT_NE(std::getenv(kExtensions), nullptr);
        // The old value must be back, not merely some variable of that name.
        EXPECT_STREQ(std::getenv(kExtensions), "gdm-choice-list");
        ::unsetenv(kExtensions);
    }
}

TEST_F(DomainCertificate, TheSelectionNoticeIsDroppedOtherTextsShown)
{
    // Two texts of the same kind, so the notice can only be told apart by its wording. The
    // certificate's name in it is not the token's label, which shows that the match does not
    // depend on it.
    const Outcome outcome = logOn({"info=Certificate 'quill' selected", "info=Welcome to the domain"});
    EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.information, Contains("Welcome to the domain"));
    EXPECT_THAT(outcome.information, Not(Contains(HasSubstr("selected"))));
}

// sssd's texts are read without a recursive matcher: tens of thousands of
// characters once overflowed the stack of the program hosting PAM.
TEST_F(DomainCertificate, LongSssTextsNeitherCrashNorPassUnbounded)
{
    const std::string filler(40000, 'x');
    // The first text is a selection notice with 40000 characters in the middle and must still be
    // recognised and dropped. The second puts a letter of two bytes after 16383 single ones: it
    // occupies bytes 16384 and 16385, so a cut at 16384 would keep half of it.
    const Outcome outcome =
        logOn({"info=Certificate " + filler + " selected", "info=" + std::string(16383, 'x') + "\xd0\xb4" + filler});
    EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(recorded(), Contains("selected=1"));
    // One text, not two: the long notice is gone and only the shortened one is left. It also
    // guards the index below.
    ASSERT_EQ(outcome.information.size(), 1u);
    // Cut at 16 KiB, which falls inside the Cyrillic letter: it goes whole.
    EXPECT_EQ(outcome.information[0], std::string(16383, 'x'));
}

TEST_F(DomainCertificate, AnOverlongSelectionPromptIsRefused)
{
    // Written out instead of using logOn, because the long entry has to come before the matching
    // one. The right certificate is on the list, yet the prompt as a whole is refused.
    tellStandin({std::string("secret=") + kPin, "entry=" + std::string(40000, 'd'), "entry=" + label_});
    const Outcome outcome = authenticate({kPin, kPassword}, "kx-auth", kDomainUser);
    EXPECT_EQ(outcome.result, PAM_SERVICE_ERR) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(recorded(), Contains("selection failed"));
    // The conversation stopped at the selection, so the PIN was never handed over.
    EXPECT_THAT(recorded(), Not(Contains(HasSubstr("secret="))));
}

TEST_F(DomainCertificate, APasswordPromptIsRefusedNotGivenThePin)
{
    // Changes the text of the secret prompt from one for a PIN to one for a password; the rest of
    // the nested call is as in the successful case.
    const Outcome outcome = logOn({"prompt=Password: "});
    EXPECT_EQ(outcome.result, PAM_SERVICE_ERR) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.errors, ElementsAre(kContactAdministrator));
    EXPECT_THAT(recorded(), Contains("secret prompt failed"));
    // Searches every recorded line, so the PIN may not turn up under another heading either.
    EXPECT_THAT(recorded(), Not(Contains(HasSubstr(kPin))));
}

TEST_F(DomainCertificate, AnExpiredDomainPasswordIsDenied)
{
    // The PIN and the certificate are accepted; only the account check that follows reports the
    // expiry.
    const Outcome outcome = logOn({"acct=expired"});
    // The stack goes on to pam_unix, which refuses the PIN as a password.
    EXPECT_EQ(outcome.result, PAM_SERVICE_ERR) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.errors, ElementsAre("The domain user's password has expired. Change your password"));
    // Shows that the refusal comes from the account check and not from an earlier step.
    EXPECT_THAT(recorded(), Contains("acct_mgmt flags=0"));
    const std::vector<std::string> records = KestrixTest::LogCollector::recordsWhenThere(4);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), userFailure(kDomainUser, "PAM_SERVICE_ERR",
                                          "The domain user's password has expired. Change your password"));
}

// The entries as sssd lists them, and the entry chosen for the token's
// certificate label; none: the conversation fails.
struct SelectionCase {
    std::string name;
    // The word LABEL is replaced by the token's certificate label when the test runs, since the
    // label is not known when the table is built.
    std::vector<std::string> descriptions;
    std::optional<std::string> selected;
};

class CertificateSelection : public DomainCertificate, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(CertificateSelection, TakesTheFirstEntryDescribedByTheLabel)
{
    std::vector<std::string> lines{std::string("secret=") + kPin};
    // Taken by value, because the placeholder is replaced in it and the parameter is constant.
    for (std::string description : GetParam().descriptions) {
        const auto at = description.find("LABEL");
        if (at != std::string::npos) {
            // 5 is the length of "LABEL". Text around it stays, so "LABEL and more" becomes the
            // label with a tail.
            description.replace(at, 5, label_);
        }
        lines.push_back("entry=" + description);
    }
    tellStandin(lines);
    const Outcome outcome = authenticate({kPin, kPassword}, "kx-auth", kDomainUser);
    if (GetParam().selected) {
        EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
        EXPECT_THAT(recorded(), Contains("selected=" + *GetParam().selected));
    } else {
        EXPECT_EQ(outcome.result, PAM_SERVICE_ERR) << pam_strerror(nullptr, outcome.result);
        EXPECT_THAT(recorded(), Contains("selection failed"));
        // With no entry chosen, the nested call must not get as far as receiving the PIN.
        EXPECT_THAT(recorded(), Not(Contains(HasSubstr("secret="))));
    }
}

// An entry counts only if its whole description is the label: with a tail it is refused, and of
// two equal ones the first wins. The description of 12000 characters is still accepted and merely
// passed over, so "2" is chosen, unlike the far longer one in the test above.
INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateSelection,
    ::testing::Values(SelectionCase{"SecondOfTwo", {"another certificate", "LABEL"}, "2"},
                      SelectionCase{"NoneDescribedByTheLabel", {"another certificate", "a third"}, std::nullopt},
                      SelectionCase{"TwoDescribedByTheLabel", {"LABEL", "LABEL"}, "1"},
                      SelectionCase{"TheLabelInsideADescription", {"LABEL and more"}, std::nullopt},
                      SelectionCase{"AnEmptyDescription", {""}, std::nullopt},
                      SelectionCase{"ALongDescriptionBeforeTheLabel", {std::string(12000, 'd'), "LABEL"}, "2"}),
    [](const ::testing::TestParamInfo<SelectionCase>& testCase) { return testCase.param.name; });

// The same token, but with a record for password logon: the typed PIN opens the token, and the
// strong password kept for it is what the nested call receives.
class DomainStrongPassword : public Authentication {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        if (IsSkipped()) {
            return;
        }
        registerOnTokens({kTokenId}, domainPasswordRecord());
        storeStrongPassword(kOtherStrongPassword);
    }
};

TEST_F(DomainStrongPassword, ThePasswordPromptGetsTheStrongPasswordWithoutTokenFile)
{
    tellStandin({std::string("secret=") + kOtherStrongPassword});
    const Outcome outcome = authenticate({kPin, kPassword}, "kx-auth", kDomainUser);
    EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
    // No selection takes place, and the token file is absent both before and after the secret, as
    // nothing here needs to name a token.
    EXPECT_THAT(recorded(), ElementsAre("authenticate flags=0", "extensions=(unset)", "token file=absent",
                                        std::string("secret=") + kOtherStrongPassword, "token file=absent"));
}

TEST_F(DomainStrongPassword, APinPromptFailsTheConversation)
{
    // The mirror image of the certificate case: a prompt for a PIN gets nothing, not even the
    // right secret.
    tellStandin({std::string("secret=") + kOtherStrongPassword, "prompt=PIN for token: "});
    const Outcome outcome = authenticate({kPin, kPassword}, "kx-auth", kDomainUser);
    EXPECT_EQ(outcome.result, PAM_SERVICE_ERR) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.errors, ElementsAre(kContactAdministrator));
    EXPECT_THAT(recorded(), Contains("secret prompt failed"));
}


// The lookup's domain accounts that go on to succeed in the nested stack.
struct DomainLookupCase {
    std::string name;
    // Decides the dialogue as well: the row with fly-dm types a token id before the PIN, while the
    // rows with kx-auth only type the PIN.
    std::string service;
    // Runs inside the test, after the fixture is ready, and does the registration too, as the rows
    // differ in which tokens carry the account.
    std::function<void(TestToken::ModuleDirectory&)> setUp;
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> echoedPrompts;
    // The token the lookup has to settle on, checked through the log lines.
    std::string tokenId;
    // An ERROR line the lookup logs before the attempt, if any.
    std::optional<std::string> skipped;
};

class DomainLookup : public Authentication, public ::testing::WithParamInterface<DomainLookupCase> {};

// The expected log is put together from the row, so a logon through the wrong token fails even if
// it succeeds.
TEST_P(DomainLookup, FindsTheAccountAndTheNestedStackAcceptsIt)
{
    const DomainLookupCase& testCase = GetParam();
    testCase.setUp(directory());
    tellStandin({std::string("secret=") + kOtherStrongPassword});
    const Outcome outcome = authenticate(testCase.answers, testCase.service, kDomainUser);
    EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
    EXPECT_EQ(outcome.echoedPrompts, testCase.echoedPrompts);
    EXPECT_THAT(outcome.errors, IsEmpty());
    const std::string prefix = KestrixTest::LogCollector::pamPrefix();
    const std::string context = "[" + testCase.service + ":auth -> " + kDomainUser + "] ";
    std::vector<std::string> expected;
    // The skipped token is reported before the attempt on the other, so its line has to come
    // first.
    if (testCase.skipped) {
        expected.push_back(prefix + "ERROR: " + context + *testCase.skipped);
    }
    // The order is that of the logon: the token first, then the domain. The std::string around
    // some literals is needed because a literal and a plain character pointer cannot be added.
    for (const std::string& text :
         {"token authentication attempt with token-id " + testCase.tokenId + " for user " + kDomainUser,
          "Successful token authentication with token-id " + testCase.tokenId,
          std::string("domain password authentication attempt for user ") + kDomainUser,
          std::string("successful authentication for user ") + kDomainUser}) {
        expected.push_back(prefix + "INFO: " + context + text);
    }
    EXPECT_EQ(KestrixTest::LogCollector::recordsWhenThere(expected.size()), expected);
}

// Stores the password once for each token id, since each token keeps its own.
void registerDomainPassword(const std::vector<std::string>& tokenIds, const Kestrix::TokenUserDesc& record)
{
    registerOnTokens(tokenIds, record);
    for (const std::string& id : tokenIds) {
        storeStrongPassword(kOtherStrongPassword, id);
    }
}

// The usual record with only login and domain exchanged, for an account written differently from
// the name typed at logon.
Kestrix::TokenUserDesc domainPasswordRecordAs(const std::string& login, const std::string& domain)
{
    Kestrix::TokenUserDesc record = domainPasswordRecord();
    record.login = login;
    record.owner = Kestrix::Domain{domain};
    return record;
}

// The first row registers "KxDom" in "CORP.Example" and must be found whatever the letter case.
// The last gives the first token a public record that is not valid JSON, and the lookup has to
// report it and go on to the second token. In {"not": json the bracket is column 1, the colon
// column 7 and the j column 9, which is where the expected parser message points.
INSTANTIATE_TEST_SUITE_P(
    Successes, DomainLookup,
    ::testing::Values(
        DomainLookupCase{"OtherLetterCase", "kx-auth",
                         [](TestToken::ModuleDirectory&) {
                             registerDomainPassword({kTokenId}, domainPasswordRecordAs("KxDom", "CORP.Example"));
                         },
                         {kPin}, {}, kTokenId, std::nullopt},
        DomainLookupCase{"TheSecondTokenByItsId", "fly-dm",
                         [](TestToken::ModuleDirectory& directory) {
                             insertSecondToken(directory);
                             registerDomainPassword({kTokenId, kSecondTokenId}, domainPasswordRecord());
                         },
                         {kSecondTokenId, kPin}, {"Token Id: "}, kSecondTokenId, std::nullopt},
        DomainLookupCase{"ABrokenTokenBesideAGoodOne", "kx-auth",
                         [](TestToken::ModuleDirectory& directory) {
                             insertSecondToken(directory);
                             registerDomainPassword({kSecondTokenId}, domainPasswordRecord());
                             directory.updateToken(kTokenName, [](TestToken::TokenState& token) {
                                 token.addObject({{CKA_CLASS, TestToken::Attr::ulong(CKO_DATA)},
                                                  {CKA_TOKEN, TestToken::Attr::boolean(true)},
                                                  {CKA_PRIVATE, TestToken::Attr::boolean(false)},
                                                  {CKA_LABEL, TestToken::Attr::text("publicAuthDesc")},
                                                  {CKA_VALUE, TestToken::Attr::text("{\"not\": json")}});
                             });
                         },
                         {kPin}, {}, kSecondTokenId,
                         "Token 0000000011 was skipped: Couldn't parse the account records on the token: "
                         "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while "
                         "parsing value - invalid literal; last read: '\"not\": j'"}),
    [](const ::testing::TestParamInfo<DomainLookupCase>& testCase) { return testCase.param.name; });

} // namespace
