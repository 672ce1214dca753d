// The help of a command with groups the help shows and one it hides, and an
// empty example, which leaves its line ending in a blank.
#include <unistd.h>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "HelpPrinter.h"

namespace Kestrix {
namespace {

namespace po = boost::program_options;

// Compares the complete help text of a made-up command with what is expected, then tries two of
// the printing helpers directly. FakeCommand supplies the name, description, examples and option
// groups; printCommandHelp turns them into text on standard output, which CaptureFd collects for
// the comparison.
class FakeCommand : public Command {
public:
    void validate(const po::variables_map&) override {}
    std::string_view name() const override { return "fake"; }
    std::string_view description() const override { return "Does nothing\nat all"; }
    std::vector<std::string_view> examples() const override { return {"--domain ipa", ""}; }
    void execute() override {}
    void printSuccess() const override {}

protected:
    OptionGroups buildOptions() override
    {
        po::options_description domain;
        domain.add_options()("domain,d", po::value<std::string>()->value_name(valueName("domain")), "Domain\nkind")(
            "policy", po::value<std::string>()->default_value("none")->value_name(valueName("policy")), "Policy");
        po::options_description general;
        general.add_options()("quiet", "Say less");
        po::options_description hidden;
        hidden.add_options()("secret", "Never shown");
        // Domain comes before general here while the expected text has them the other way round,
        // so a printer that merely kept this order would fail the test.
        return {{"Domain-specific options", domain}, {"General options", general}, {"hidden", hidden}};
    }
};

TEST(HelpPrinter, ShowsTheKnownGroupsInTheirOrderAndEveryExample)
{
    FakeCommand command;
    KestrixTest::CaptureFd out(STDOUT_FILENO, KestrixTest::CaptureFd::Target::File);
    printCommandHelp(command);
    const std::string path = programPath();
    // The second line of the command's description stays at the margin, whereas each line of an
    // option's description is indented by eight blanks.
    EXPECT_EQ(out.finish(), "Description:\n"
                            "    Does nothing\nat all\n\n"
                            "General options:\n"
                            "    --quiet \n"
                            "        Say less\n"
                            "\n"
                            "Domain-specific options:\n"
                            "    -d [ --domain ] <domain>\n"
                            "        Domain\n"
                            "        kind\n"
                            "    --policy <policy> (=none)\n"
                            "        Policy\n"
                            "\n"
                            "Example of usage:\n"
                            "    " + path + " fake --domain ipa\n"
                            "    " + path + " fake \n");
}

TEST(HelpPrinter, ACommandWithOnlyHiddenOptionsShowsNoGroup)
{
    // The false result tells the caller that no group was printed.
    EXPECT_FALSE(printOptionGroups({{"hidden", po::options_description()}}));
    // The indent goes in front of both lines, and no line end is added after the last.
    EXPECT_EQ(formatDescription("one\ntwo"), "        one\n        two");
}

} // namespace
} // namespace Kestrix
