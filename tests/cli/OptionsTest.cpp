// Option checks over variables maps parsed from real argument vectors, and
// the parsers of option values with the words they accept and refuse.
#include <libintl.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <gtest/gtest.h>

#include "OptionChecks.h"
#include "RussianLocale.h"
#include "ValueParsers.h"
#include "core/KestrixException.h"
#include "token/Translation.h"

namespace Kestrix {
namespace {

namespace po = boost::program_options;

// The options of configure and setup-auth that the checks are used on;
// "domain" has a default, as an option may.
po::variables_map parse(std::vector<std::string> arguments)
{
    // The declared default puts "domain" into the map even when it is not on the command line,
    // marked as defaulted. The checks differ in how they treat that mark.
    po::options_description options;
    options.add_options()("domain", po::value<std::string>()->default_value("none"), "")("local", "")(
        "ca-cert", po::value<std::string>(), "")("login", po::value<std::string>(), "")(
        "cert", "")("passwd", "");
    // parse_command_line() skips the first element as the program's name; without this one the
    // first real option would be lost.
    arguments.insert(arguments.begin(), "kestrix-cli");
    std::vector<const char*> argv;
    // The loop takes references because argv stores pointers into these strings. Pointers into
    // per-round copies would dangle, and the insertion above has to come first as it may move the
    // strings.
    for (const auto& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    po::variables_map map;
    po::store(po::parse_command_line(static_cast<int>(argv.size()), argv.data(), options), map);
    po::notify(map);
    return map;
}

using Check = std::function<void(const po::variables_map&)>;

struct CheckCase {
    const char* name;
    std::vector<std::string> arguments;
    Check check;
    const char* failure; // empty: passes
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const CheckCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class OptionCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(OptionCheckTable, PassesOrNamesTheOptions)
{
    // Parsing stays outside the try block, so a mistake in a case's arguments ends the test as an
    // error and is not taken for a refusal by the check.
    const po::variables_map map = parse(GetParam().arguments);
    // It stays empty when the check passes, which is how a case expects success. Only
    // BadArgumentsError fills it; another type of exception fails the test.
    std::string failure;
    try {
        GetParam().check(map);
    } catch (const BadArgumentsError& error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, GetParam().failure);
}

const Check kDomainOrLocal = [](const auto& map) { rejectConflicts(map, {"domain", "local"}); };
const Check kThreeConflicting = [](const auto& map) { rejectConflicts(map, {"domain", "local", "ca-cert"}); };
const Check kLoginRequired = [](const auto& map) { requireOption(map, "login"); };
// An option with a default satisfies requireOption() even if the user gave nothing, whereas
// rejectConflicts() counts only options that were really given.
const Check kDomainRequired = [](const auto& map) { requireOption(map, "domain"); };
const Check kPasswdOrCert = [](const auto& map) { requireOneOf(map, {"passwd", "cert"}); };

// The conflict message names the first two given options in the order of the check's list, not of
// the command line: with --ca-cert, --local and --domain typed in that order it names --domain and
// --local. Without --domain its default is passed over, and --local and --ca-cert are named.
// Typing the default value "none" makes the option count as given.
INSTANTIATE_TEST_SUITE_P(
    Checks, OptionCheckTable,
    ::testing::Values(
        CheckCase{"DefaultedOptionIsNoConflict", {"--local"}, kDomainOrLocal, ""},
        CheckCase{"BothGivenConflict", {"--local", "--domain", "ipa"}, kDomainOrLocal,
                  "Found conflicting options: --domain and --local"},
        CheckCase{"DefaultValueGivenExplicitlyCounts", {"--domain", "none", "--local"}, kDomainOrLocal,
                  "Found conflicting options: --domain and --local"},
        CheckCase{"FirstTwoGivenInListOrder", {"--ca-cert", "ca.pem", "--local", "--domain", "ad"}, kThreeConflicting,
                  "Found conflicting options: --domain and --local"},
        CheckCase{"SkipsTheDefaultedOneWhenNaming", {"--ca-cert", "ca.pem", "--local"}, kThreeConflicting,
                  "Found conflicting options: --local and --ca-cert"},
        CheckCase{"RequiredOptionMissing", {"--cert"}, kLoginRequired, "Option --login should be specified"},
        CheckCase{"RequiredOptionGiven", {"--login", "alice"}, kLoginRequired, ""},
        CheckCase{"DefaultedOptionIsPresent", {}, kDomainRequired, ""},
        CheckCase{"NoneOfTwo", {"--login", "alice"}, kPasswdOrCert,
                  "At least one of the --passwd or --cert options should be specified"},
        CheckCase{"SecondOfTwo", {"--cert"}, kPasswdOrCert, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What a parser made of a word: its value's number, or its failure.
struct ParserCase {
    std::string word;
    // One signature serves parsers that return different enums, because each wrapper below casts
    // its result to int.
    std::function<int(const std::string&)> parser;
    std::string expected; // the value's number, or "throws: " and the message
};

// The quotes make the empty word and the trailing blank of "yes " visible in a failure report.
void PrintTo(const ParserCase& testCase, std::ostream* out)
{
    *out << '"' << testCase.word << '"' << " -> " << testCase.expected;
}

class ParserTable : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ParserTable, AcceptsAndRefusesWords)
{
    std::string outcome;
    try {
        outcome = std::to_string(GetParam().parser(GetParam().word));
    } catch (const KestrixException& error) {
        // The prefix keeps a refusal apart from an accepted value, as a number never starts with
        // it.
        outcome = std::string("throws: ") + error.what();
    }
    EXPECT_EQ(outcome, GetParam().expected);
}

// The casts tie the expected numbers to the enumerators' values, so reordering or inserting an
// enumerator changes the results of the table below.
const auto kUseSystemGui = [](const std::string& word) { return static_cast<int>(parseUseSystemGui(word)); };
const auto kLoginPolicy = [](const std::string& word) { return static_cast<int>(parseLoginPolicy(word)); };
const auto kDisconnect = [](const std::string& word) { return static_cast<int>(parseDisconnectAction(word)); };
// The second argument lists domain types to refuse even though their word is known. "none" then
// fails with the same message as an unknown word, while the empty list of the next wrapper lets it
// through as 6.
const auto kDomainNotNone = [](const std::string& word) {
    return static_cast<int>(parseDomainTypeOption(word, {DomainType::None}));
};
const auto kAnyDomain = [](const std::string& word) { return static_cast<int>(parseDomainTypeOption(word, {})); };

// Only the yes/no parser ignores case: "nO" gives 0, but "CERTONLY", "Lock" and "IPA" are refused.
// Words are neither trimmed nor shortened, so "yes " and "y" fail, and the message repeats the
// word as it was typed.
INSTANTIATE_TEST_SUITE_P(
    Words, ParserTable,
    ::testing::Values(ParserCase{"yes", kUseSystemGui, "1"}, ParserCase{"Yes", kUseSystemGui, "1"},
                      ParserCase{"YES", kUseSystemGui, "1"}, ParserCase{"nO", kUseSystemGui, "0"},
                      ParserCase{"y", kUseSystemGui, "throws: Invalid value of use-system-gui param: y"},
                      ParserCase{"yes ", kUseSystemGui, "throws: Invalid value of use-system-gui param: yes "},
                      ParserCase{"", kUseSystemGui, "throws: Invalid value of use-system-gui param: "},
                      ParserCase{"none", kLoginPolicy, "0"}, ParserCase{"certonly", kLoginPolicy, "1"},
                      ParserCase{"certandpass", kLoginPolicy, "2"},
                      ParserCase{"CERTONLY", kLoginPolicy, "throws: Bad login policy provided: CERTONLY"},
                      ParserCase{"lock", kDisconnect, "0"}, ParserCase{"none", kDisconnect, "1"},
                      ParserCase{"Lock", kDisconnect, "throws: Invalid --disconnect-policy argument: Lock"},
                      ParserCase{"ipa", kDomainNotNone, "0"}, ParserCase{"redadm", kDomainNotNone, "5"},
                      ParserCase{"none", kDomainNotNone, "throws: Unknown domain type"},
                      ParserCase{"IPA", kDomainNotNone, "throws: Unknown domain type"},
                      ParserCase{"none", kAnyDomain, "6"}));

TEST(PolicyParsers, RefusalsCarryTheTranslatedUserMessage)
{
    // The text domain is bound to the test's own catalogues, so the result does not depend on
    // translations installed on the machine.
    bindtextdomain(kTextDomain, KESTRIX_TEST_CATALOGUES);
    const RussianLocale russian;
    // Without the Russian locale gettext would return the English texts, so the test stops here
    // instead of reporting wrong translations.
    ASSERT_TRUE(russian.available());
    const auto userMessageOf = [](const std::function<void()>& parse) {
        try {
            parse();
        } catch (const KestrixException& error) {
            return error.userMessage();
        }
        // This is reached only when the parser throws nothing, and it differs from each expected
        // message, the empty one included. The explicit std::string is needed because both returns
        // of the lambda must have the same type.
        return std::string("accepted");
    };
    EXPECT_EQ(userMessageOf([] { parseLoginPolicy("always"); }), "Указана неверная политика входа: always");
    EXPECT_EQ(userMessageOf([] { parseDisconnectAction("logout"); }),
              "Неверное значение --disconnect-policy: logout");
    // The option checks' texts stay English.
    EXPECT_EQ(userMessageOf([] { parseUseSystemGui("da"); }), "");
}

// The display names are not the words the parser accepts: "certonly" is shown as "certificate only
// auth", so neither can stand in for the other.
TEST(PolicyDisplayNames, NameEveryValueAndCallTheRestBad)
{
    EXPECT_STREQ(loginPolicyDisplayName(LoginPolicy::None), "no policy");
    EXPECT_STREQ(loginPolicyDisplayName(LoginPolicy::CertOnly), "certificate only auth");
    EXPECT_STREQ(loginPolicyDisplayName(LoginPolicy::CertAndPass), "certificate and password auth");
    EXPECT_STREQ(loginPolicyDisplayName(LoginPolicy::Invalid), "bad (unknown)");
    // A number outside the enumerators gets the same text as Invalid, so a damaged value can still
    // be printed.
    EXPECT_STREQ(loginPolicyDisplayName(static_cast<LoginPolicy>(5)), "bad (unknown)");
    EXPECT_STREQ(disconnectActionDisplayName(DisconnectAction::Lock), "lock");
    EXPECT_STREQ(disconnectActionDisplayName(DisconnectAction::None), "none");
    EXPECT_STREQ(disconnectActionDisplayName(static_cast<DisconnectAction>(7)), "bad (unknown)");
}

} // namespace
} // namespace Kestrix
