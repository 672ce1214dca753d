// Listing the tokens of the standalone mode's module and filtering them by
// the token attributes of a URI, over SoftHSM2 and the test token module.
#include "EngineTestSupport.h"
#include "standalone/StandaloneModule.h"
#include "StandaloneTestToken.h"
#include "standalone/StandaloneTokens.h"
#include "base/XtengErrors.h"

#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace enginetest {
namespace {

using namespace vdengine;

std::string labelOf(const TokenRecord& record)
{
    const StringView label = StringView::ofTokenField(record.info.label, sizeof record.info.label);
    return std::string(label.data(), label.size());
}

std::string serialOf(const TokenRecord& record)
{
    const StringView serial = StringView::ofTokenField(record.info.serialNumber, sizeof record.info.serialNumber);
    return std::string(serial.data(), serial.size());
}

// A set, so the order of the slots does not matter. Equal labels fall together, which is why the
// tests check count() as well where the number matters.
std::set<std::string> labels(const TokenList& list)
{
    std::set<std::string> found;
    for (size_t i = 0; i < list.count(); ++i)
        found.insert(labelOf(list[i]));
    return found;
}

// The attribute only views the bytes of value, so the string must outlive it. A temporary lasts to
// the end of the full expression, enough for a single call but not for a stored attribute.
uri::Attribute attribute(int id, const std::string& value)
{
    return uri::Attribute{id, StringView(value.data(), value.size())};
}

class StandaloneTokensOnSoftHsm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tokens are made before the module is loaded, and the listing comes last since it
        // needs the module.
        softHsm_.addToken("alpha", "1234");
        softHsm_.addToken("My Token", "1234");
        ASSERT_EQ(engine_.command("pkcs11_path", kSoftHsmModule), 1) << drainErrors();
        ASSERT_EQ(get_devices(vd_eng_standalone_functions(), list_), 1) << drainErrors();
    }
    void TearDown() override { ERR_clear_error(); }

    // Members are destroyed in reverse order, so the engine is freed while SoftHSM2's
    // configuration and token directory still exist.
    SoftHsm softHsm_;
    StandaloneEngine engine_;
    TokenList list_;
};

TEST_F(StandaloneTokensOnSoftHsm, ListsEverySlotWithAToken)
{
    // SoftHSM2 keeps one free slot with an uninitialised token beside the
    // two tokens.
    ASSERT_EQ(list_.count(), 3u);
    EXPECT_EQ(labels(list_), (std::set<std::string>{"", "alpha", "My Token"}));
}

TEST_F(StandaloneTokensOnSoftHsm, FiltersByEachTokenFieldWithoutTrailingBlanks)
{
    size_t myToken = 0;
    // The loop has no bound of its own; it relies on SetUp having made a token with this label.
    while (labelOf(list_[myToken]) != "My Token")
        ++myToken;
    const std::string serial = serialOf(list_[myToken]);

    struct Case {
        uri::Attribute attribute;
        std::set<std::string> kept;
    };
    // Named strings, because the attributes in the table below only view them and are used after
    // the initialiser has ended. The values try a full match, a mere prefix ("My") and a trailing
    // blank ("My Token "); only the full match keeps a token.
    const std::string names[] = {"My Token", "My", "My Token ", "SoftHSM project", "SoftHSM", "SoftHSM v2"};
    for (const Case& filter : {Case{attribute(uri::token, names[0]), {"My Token"}}, Case{attribute(uri::token, names[1]), {}},
                               Case{attribute(uri::token, names[2]), {}},
                               Case{attribute(uri::manufacturer, names[3]), {"", "alpha", "My Token"}},
                               Case{attribute(uri::manufacturer, names[4]), {}},
                               Case{attribute(uri::model, names[5]), {"", "alpha", "My Token"}},
                               Case{attribute(uri::serial, serial), {"My Token"}}}) {
        // Filtering removes records from the list, so each case starts from a newly fetched one.
        TokenList list;
        ASSERT_EQ(get_devices(vd_eng_standalone_functions(), list), 1);
        EXPECT_EQ(list.filter(filter.attribute), 1);
        EXPECT_EQ(labels(list), filter.kept) << std::string(filter.attribute.value.data(), filter.attribute.value.size());
    }
}

TEST_F(StandaloneTokensOnSoftHsm, OnlyTokenAttributesMatch)
{
    for (const int id : {uri::id, uri::object, uri::type, uri::pinValue, uri::pinSource}) {
        // An attribute that does not describe a token is an error and not a mismatch: match_token
        // gives -1, filter gives 0, and the list keeps its three records.
        EXPECT_EQ(match_token(list_[0], attribute(id, "alpha")), -1) << id;
        EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::unsupported_attr_type);
        EXPECT_EQ(list_.filter(attribute(id, "alpha")), 0);
        EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::unsupported_attr_type);
        EXPECT_EQ(list_.count(), 3u);
    }
    // An empty list is not matched at all.
    ASSERT_EQ(list_.filter(attribute(uri::token, "none")), 1);
    EXPECT_TRUE(list_.empty());
    // The same kind of attribute that failed above succeeds here and leaves no error, because with
    // no record left there is nothing to compare.
    EXPECT_EQ(list_.filter(attribute(uri::id, "x")), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// The tokens are only added to the module's directory here. Each test inserts those it needs into
// a slot, so a test that inserts none sees two empty slots.
class StandaloneTokensOnTestToken : public StandaloneOnTestToken {
protected:
    StandaloneTokensOnTestToken()
    {
        addToken("first");
        TestToken::TokenState second;
        second.serial = "0000000000000002";
        addToken("second", second);
    }
};

TEST_F(StandaloneTokensOnTestToken, NoTokenGivesAnEmptyList)
{
    load();
    TokenList list;
    EXPECT_EQ(get_devices(vd_eng_standalone_functions(), list), 1) << drainErrors();
    EXPECT_TRUE(list.empty());
}

TEST_F(StandaloneTokensOnTestToken, AListThatGrowsBetweenCountAndFetchIsAskedAgain)
{
    directory_.insert(0, "first");
    // A caller of C_GetSlotList asks for the count first and fetches with a buffer of that size.
    // The second token enters slot 1 at the second call, when the count was still one, so both are
    // listed only if the caller asks again.
    directory_.insertDuringCall("C_GetSlotList", 1, "second", 2);
    load();
    TokenList list;
    ASSERT_EQ(get_devices(vd_eng_standalone_functions(), list), 1) << drainErrors();
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(labelOf(list[0]), "first");
    EXPECT_EQ(list[0].slot, 0u);
    EXPECT_EQ(labelOf(list[1]), "second");
    EXPECT_EQ(list[1].slot, 1u);
}

TEST_F(StandaloneTokensOnTestToken, AFailingCallFailsTheListing)
{
    directory_.insert(0, "first");
    directory_.insert(1, "second");
    load();
    for (const char* function : {"C_GetSlotList", "C_GetTokenInfo"}) {
        // The fault is set anew for each function and removed at the end of the round, so the two
        // failures do not mix.
        const std::string fault = directory_.addFault(function, CKR_DEVICE_ERROR, 2);
        TokenList list;
        // The first call of each succeeds; the second fails.
        EXPECT_EQ(get_devices(vd_eng_standalone_functions(), list), 0) << function;
        EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::pkcs11_device_error) << function;
        // Even when the first token's information was read before the failure, no partial list is
        // left to the caller.
        EXPECT_TRUE(list.empty());
        directory_.removeFault(fault);
    }
}

} // namespace
} // namespace enginetest
