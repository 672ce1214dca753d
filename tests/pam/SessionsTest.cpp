// Account check, credentials and sessions through the real module: nothing
// without a successful logon on the handle, success without a nested stack,
// and the nested sssd stack's calls with the PAM environment carried both
// ways.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <security/pam_modules.h>

#include <functional>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using ::testing::Contains;
using ::testing::HasSubstr;

// The operations after a logon, each on the transaction given, and what
// libpam returns when the module leaves it to the others (pam_exec ignores
// setcred, so libpam answers that no module decided).
struct Operation {
    std::string name;
    std::function<int(PamTransaction&)> run;
    int ignored;
};

const std::vector<Operation> kOperations{
    {"acct_mgmt", [](PamTransaction& transaction) { return transaction.acctMgmt(); }, kIgnored},
    {"setcred", [](PamTransaction& transaction) { return transaction.setcred(); }, PAM_PERM_DENIED},
    {"open_session", [](PamTransaction& transaction) { return transaction.openSession(); }, kIgnored},
    {"close_session", [](PamTransaction& transaction) { return transaction.closeSession(); }, kIgnored},
};

class Sessions : public Authentication {};

// Without a logon, or after a refused one, the module leaves every later
// call to the others and says nothing.
TEST_F(Sessions, WithoutASuccessfulLogonEveryCallIsIgnored)
{
    registerAccount(kCertOnly);
    for (const bool refusedLogon : {false, true}) {
        for (const Operation& operation : kOperations) {
            SCOPED_TRACE(operation.name + (refusedLogon ? " after a refusal" : ""));
            Conversation conversation({kWrongPin});
            PamTransaction transaction(kDirectService, kUser, conversation);
            if (refusedLogon) {
                ASSERT_NE(transaction.authenticate(), PAM_SUCCESS);
            }
            EXPECT_EQ(operation.run(transaction), operation.ignored);
            EXPECT_THAT(conversation.information, IsEmpty());
            EXPECT_EQ(conversation.errors.size(), refusedLogon ? 1u : 0u);
        }
    }
}

TEST_F(Sessions, ALocalCertificateAccountNeedsNoNestedStack)
{
    registerAccount(kCertOnly);
    Conversation conversation({kPin});
    PamTransaction transaction(kDirectService, kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    for (const Operation& operation : kOperations) {
        SCOPED_TRACE(operation.name);
        EXPECT_EQ(operation.run(transaction), PAM_SUCCESS);
    }
    EXPECT_THAT(conversation.errors, IsEmpty());
}

class DomainSessions : public Authentication {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        if (IsSkipped()) {
            return;
        }
        registerOnTokens({kTokenId}, domainRecord());
        control_ = {std::string("secret=") + kPin, "entry=" + certificateLabel()};
    }

    std::vector<std::string> control_;
};

// The nested stack follows the outer transaction; its account check runs
// once, for the logon's expiry test, and the outer check reuses it.
TEST_F(DomainSessions, TheNestedStackFollowsWithTheEnvironmentBothWays)
{
    tellStandin(control_);
    Conversation conversation({kPin});
    PamTransaction transaction(kDirectService, kDomainUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_EQ(transaction.acctMgmt(), PAM_SUCCESS);
    EXPECT_EQ(transaction.acctMgmt(), PAM_SUCCESS);
    EXPECT_EQ(transaction.setcred(), PAM_SUCCESS);
    transaction.putenv("KX_OUTER=from-outer");
    EXPECT_EQ(transaction.openSession(), PAM_SUCCESS);
    EXPECT_EQ(transaction.env("KX_NESTED"), "from-sss");
    EXPECT_EQ(transaction.closeSession(), PAM_SUCCESS);
    const std::vector<std::string> seen = recorded();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(seen.end() - 4, seen.end()),
                // libpam makes setcred's flags 0 PAM_ESTABLISH_CRED.
                ElementsAre("acct_mgmt flags=0", "setcred flags=" + std::to_string(PAM_ESTABLISH_CRED),
                            "open_session flags=0 KX_OUTER=from-outer",
                            "close_session flags=0"));
}

TEST_F(DomainSessions, AFailingNestedSessionIsASessionError)
{
    control_.push_back("session=fail");
    tellStandin(control_);
    Conversation conversation({kPin});
    PamTransaction transaction(kDirectService, kDomainUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_EQ(transaction.openSession(), PAM_SESSION_ERR);
    EXPECT_THAT(conversation.errors, ElementsAre(kContactAdministrator));
    EXPECT_EQ(transaction.env("KX_NESTED"), std::nullopt);
    EXPECT_THAT(KestrixTest::LogCollector::recordsWhenThere(6),
                Contains(HasSubstr("ERROR: [kx-direct:openSession -> " + std::string(kDomainUser) +
                                   "] Error in pam_sss has occurred: ")));
}

// The system's PAM client through the suite's stack, a PAM variable of its
// own given to the session.
TEST_F(DomainSessions, PamtesterRunsTheWholeTransaction)
{
    tellStandin(control_);
    const auto run = KestrixTest::pamtester("-E KX_OUTER=from-pamtester kx-auth", kDomainUser,
                                            "authenticate acct_mgmt open_session close_session",
                                            std::string(kPin) + "\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(recorded(), Contains("open_session flags=0 KX_OUTER=from-pamtester"));
}

} // namespace
