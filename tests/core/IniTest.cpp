// INI files: the tolerant reader, drop-in directories, editing and the
// writer's exact output.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/property_tree/ini_parser.hpp>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "core/Ini.h"
#include "core/KestrixException.h"

namespace {

namespace fs = std::filesystem;
namespace Ini = Kestrix::Ini;

using TemporaryDirectory = KestrixTest::TempDir;

// Read in binary mode so that line ends are compared as they are on disk. A file that cannot be
// opened gives an empty text.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result is given as written text and not as a tree, so each case runs through both the reader
// and the writer.
struct ReadCase {
    const char* name;
    const char* text;
    const char* written; // the tree as the writer puts it out
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, GivesTheTree)
{
    EXPECT_EQ(Ini::toString(Ini::parse(GetParam().text)), GetParam().written);
}

// The name of each case becomes part of the test's name, so it may hold letters, digits and
// underscores only. As an example of the rules, "k=1, m=2, k=3" in one section is written as k=3,
// m=2: the repeated key takes the last value but stays in its first place.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniRead,
    ::testing::Values(
        ReadCase{"EntriesBeforeTheFirstSectionGoToTheRoot", "top = 1\n[s]\nk=v\n", "top=1\n[s]\nk=v\n"},
        ReadCase{"ASemicolonLaterInALineIsText", "[s]\nk = v ; note\n", "[s]\nk=v ; note\n"},
        ReadCase{"CommentLines", "; comment\n   # indented comment\n[s]\n#k=1\nk=2\n", "[s]\nk=2\n"},
        ReadCase{"HeaderNameIsTrimmedAndTextAfterItIgnored", "[  my section  ] trailing\nk=v\n", "[my section]\nk=v\n"},
        ReadCase{"HeadersOfTheSameNameMeet", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\n", "[a]\nx=1\nz=3\n[b]\ny=2\n"},
        ReadCase{"ARepeatedKeyKeepsItsPlaceWithTheLastValue", "[s]\nk=1\nm=2\nk=3\n", "[s]\nk=3\nm=2\n"},
        ReadCase{"AHeaderWithoutEntriesLeavesNoSection", "[empty]\n[s]\nk=v\n[last]\n", "[s]\nk=v\n"},
        ReadCase{"CarriageReturnsAreBlanks", "[s]\r\nk = v\r\n", "[s]\nk=v\n"},
        ReadCase{"AValueMayBeEmptyOrHoldEqualSigns", "[s]\nempty=\nurl = a=b=c\n", "[s]\nempty=\nurl=a=b=c\n"},
        ReadCase{"ALastLineWithoutLineEnd", "[s]\nk=v", "[s]\nk=v\n"},
        ReadCase{"AnEmptyHeaderName", "[]\nk=v\n", "[]\nk=v\n"}),
    [](const auto& testCase) { return testCase.param.name; });

struct ErrorCase {
    const char* text;
    const char* message;
};

class IniReadError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(IniReadError, NamesTheProblemAndTheLine)
{
    try {
        Ini::parse(GetParam().text);
        FAIL() << "no exception";
    } catch (const Kestrix::IniParseError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
        // The texts are for the log; the user message stays empty, which leaves the choice of a
        // text to whoever shows the error.
        EXPECT_EQ(e.userMessage(), "");
    }
}

// Only an opening bracket starts a header. A line with a lone "]" is therefore read as an entry,
// and what is missing is its '=' character.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniReadError,
    ::testing::Values(ErrorCase{"[s]\nk=v\n[open\n", "INI file parse error: unmatched '[', line 3"},
                      ErrorCase{"\n= value\n", "INI file parse error: key expected, line 2"},
                      ErrorCase{"]\n", "INI file parse error: '=' character not found, line 1"},
                      ErrorCase{"[s]\njust words\n", "INI file parse error: '=' character not found, line 2"}));

// In a property tree path the dot separates levels, so "ldap.uri" would normally be looked up as
// uri below ldap. The functions here take section and key as whole names, and makeKeyPath() builds
// a path for the tree's own get() that keeps them whole.
TEST(Ini, DottedNamesAreNotSplit)
{
    const auto tree = Ini::parse("[domain/example.com]\nldap.uri = ldap://dc1\n");
    EXPECT_TRUE(Ini::hasSection(tree, "domain/example.com"));
    EXPECT_TRUE(Ini::hasKey(tree, "domain/example.com", "ldap.uri"));
    EXPECT_EQ(Ini::getValue(tree, "domain/example.com", "ldap.uri"), "ldap://dc1");
    EXPECT_EQ(tree.get<std::string>(Ini::makeKeyPath("domain/example.com", "ldap.uri")), "ldap://dc1");
}

TEST(Ini, MissingSectionsAndKeysReadAsEmpty)
{
    const auto tree = Ini::parse("[s]\nk=v\n");
    EXPECT_FALSE(Ini::hasSection(tree, "t"));
    EXPECT_FALSE(Ini::hasKey(tree, "s", "x"));
    EXPECT_FALSE(Ini::hasKey(tree, "t", "k"));
    // A missing key and a key with an empty value both read as ""; hasKey() is what tells them
    // apart.
    EXPECT_EQ(Ini::getValue(tree, "t", "k"), "");
    EXPECT_TRUE(Ini::getSection(tree, "t").empty());
}

TEST(Ini, SetValueReplacesOrAppends)
{
    auto tree = Ini::parse("[s]\na=1\nb=2\n");
    Ini::setValue(tree, "s", "a", "one");
    Ini::setValue(tree, "s", "c", "3");
    // The section is made on demand, and its dotted name stays one section and is not nested.
    Ini::setValue(tree, "new.section", "k", "v");
    EXPECT_EQ(Ini::toString(tree), "[s]\na=one\nb=2\nc=3\n[new.section]\nk=v\n");
}

TEST(Ini, RemovingTheLastKeyRemovesTheSection)
{
    auto tree = Ini::parse("[s]\na=1\n[t]\nb=2\nc=3\n");
    // This was the only entry of s, so the section goes with it and no bare header is left in the
    // output.
    Ini::removeKey(tree, "s", "a");
    Ini::removeKey(tree, "t", "b");
    // Removing a key or a section that is not there does nothing, so callers need not ask first.
    Ini::removeKey(tree, "t", "missing");
    Ini::removeKey(tree, "missing", "b");
    EXPECT_EQ(Ini::toString(tree), "[t]\nc=3\n");
}

struct ListCase {
    const char* start; // null: no such key
    std::vector<std::string> items;
    const char* result;
};

class IniListItems : public ::testing::TestWithParam<ListCase> {};

TEST_P(IniListItems, AppendsWhatIsMissing)
{
    // With a null start the tree stays empty, so addListItems() has to create both the section and
    // the key.
    Ini::Tree tree;
    if (GetParam().start != nullptr) {
        Ini::setValue(tree, "sssd", "services", GetParam().start);
    }
    Ini::addListItems(tree, "sssd", "services", GetParam().items);
    EXPECT_EQ(Ini::getValue(tree, "sssd", "services"), GetParam().result);
}

// In the first case "a, b,,c" is split at the commas, blanks are trimmed and the empty item
// dropped; c is already there and d is added, which gives "a,b,c,d". Items are compared with the
// list as it was at the start and not with each other, so {"pam", "pam"} adds both.
INSTANTIATE_TEST_SUITE_P(Values, IniListItems,
                         ::testing::Values(ListCase{"a, b,,c", {"c", "d"}, "a,b,c,d"},
                                           ListCase{nullptr, {"pam", "pam"}, "pam,pam"},
                                           ListCase{"nss", {"pam", "pam"}, "nss,pam"},
                                           ListCase{"nss", {}, "nss"}));

TEST(Ini, MergeLetsTheOtherTreeWinAndAppendsNewSections)
{
    auto tree = Ini::parse("top=1\n[a]\nx=1\ny=2\n");
    // Section a keeps x, which the other tree lacks, takes y=20 over y=2 and gets z at its end; b
    // is new and goes after it.
    Ini::merge(tree, Ini::parse("top=2\n[a]\ny=20\nz=30\n[b]\nk=v\n"));
    // An entry before the first section has no entries to copy.
    EXPECT_EQ(Ini::toString(tree), "top=1\n[a]\nx=1\ny=20\nz=30\n[b]\nk=v\n");
}

TEST(Ini, LoadMergesDropInsInPathOrderOverAMissingMainFile)
{
    TemporaryDirectory directory;
    // Written in the opposite order of their names, so a loader that followed the order of
    // creation would end with domains=first.
    directory.write("conf.d/20-second.conf", "[sssd]\ndomains=second\n[pam]\noffline=1\n");
    directory.write("conf.d/10-first.conf", "[sssd]\ndomains=first\nservices=nss\n");
    const auto tree = Ini::load(directory.path() / "sssd.conf", (directory.path() / "conf.d/*.conf").string());
    // The later file wins for domains, while services from the earlier one stays: files are merged
    // by key and not by section. The main file does not exist and counts as empty.
    EXPECT_EQ(Ini::toString(tree), "[sssd]\ndomains=second\nservices=nss\n[pam]\noffline=1\n");
}

TEST(Ini, LoadReadsTheMainFileFirst)
{
    TemporaryDirectory directory;
    const auto main = directory.write("sssd.conf", "[sssd]\ndomains=main\nservices=nss\n");
    directory.write("conf.d/a.conf", "[sssd]\ndomains=drop-in\n");
    // An empty pattern means that no drop-ins are read, although one lies in the directory.
    EXPECT_EQ(Ini::toString(Ini::load(main, "")), "[sssd]\ndomains=main\nservices=nss\n");
    EXPECT_EQ(Ini::toString(Ini::load(main, (directory.path() / "conf.d/*.conf").string())),
              "[sssd]\ndomains=drop-in\nservices=nss\n");
}

TEST(Ini, BackslashesInNamesAreText)
{
    // A drop-in's entries are set one by one over the main file's; a '\'
    // in a name once split it into a path (an assertion in a debug build,
    // a tree too deep to write in a release build).
    TemporaryDirectory directory;
    const auto main = directory.write("sssd.conf", "[a]\nx=1\n[b\\c]\nold=0\n");
    directory.write("conf.d/a.conf", "[a]\nk\\=1\n\\lead=2\n[b\\c]\n\\=3\n");
    const auto tree = Ini::load(main, (directory.path() / "conf.d/*.conf").string());
    const std::string written = "[a]\nx=1\nk\\=1\n\\lead=2\n[b\\c]\nold=0\n\\=3\n";
    EXPECT_EQ(Ini::toString(tree), written);
    // Reading the output back must give an equal tree, which shows that the backslashes are
    // neither doubled nor dropped on the way out.
    EXPECT_TRUE(Ini::parse(written) == tree);
    EXPECT_EQ(Ini::getValue(tree, "a", "k\\"), "1");
    EXPECT_EQ(tree.get<std::string>(Ini::makeKeyPath("b\\c", "\\")), "3");

    Ini::Tree edited;
    // Backslashes at the start and the end of names are where splitting would yield empty parts,
    // so both places are tried.
    Ini::setValue(edited, "s\\", "\\k\\", "v");
    Ini::addListItems(edited, "s\\", "\\k\\", {"w"});
    EXPECT_EQ(Ini::toString(edited), "[s\\]\n\\k\\=v,w\n");
}

TEST(Ini, LoadPassesOnASyntaxErrorOfADropIn)
{
    TemporaryDirectory directory;
    directory.write("conf.d/bad.conf", "[broken\n");
    // A missing main file is accepted, but a drop-in that exists and cannot be parsed must not be
    // passed over, or its settings would be lost without notice.
    EXPECT_THROW(Ini::load(directory.path() / "missing.conf", (directory.path() / "conf.d/*.conf").string()),
                 Kestrix::IniParseError);
}

TEST(Ini, WriterOutputIsExact)
{
    Ini::Tree tree;
    Ini::setValue(tree, "Seat:*", "greeter-session", "lightdm-kestrix-greeter");
    Ini::setValue(tree, "Seat:*", "user-session", "fly");
    // Added after the section but written before it: INI cannot close a section, so below the
    // header the entry would be read back as part of [Seat:*].
    tree.push_back(Ini::Tree::value_type("version", Ini::Tree("1")));
    EXPECT_EQ(Ini::toString(tree), "version=1\n[Seat:*]\ngreeter-session=lightdm-kestrix-greeter\nuser-session=fly\n");
}

// The name goes into the test's name; the reason is the exact text the writer gives for refusing
// the tree.
struct RefusedCase {
    const char* name;
    Ini::Tree tree;
    const char* reason;
};

Ini::Tree treeWithRootValue()
{
    // The value sits on the root node itself, for which INI has no notation.
    Ini::Tree tree("data");
    Ini::setValue(tree, "s", "k", "v");
    return tree;
}

Ini::Tree treeWithDuplicateSection()
{
    Ini::Tree tree;
    // push_back adds a second node of the same name, where setValue() would go to the existing
    // one. The section's contents come from parsing an entry without a header, which gives a tree
    // with k directly below its root.
    tree.push_back(Ini::Tree::value_type("s", Ini::parse("k=1")));
    tree.push_back(Ini::Tree::value_type("s", Ini::parse("k=2")));
    return tree;
}

Ini::Tree treeWithDuplicateKey()
{
    Ini::Tree tree;
    Ini::Tree section;
    // As with the duplicate sections, push_back is needed, because setting k twice would just
    // replace its value.
    section.push_back(Ini::Tree::value_type("k", Ini::Tree("1")));
    section.push_back(Ini::Tree::value_type("k", Ini::Tree("2")));
    tree.push_back(Ini::Tree::value_type("s", section));
    return tree;
}

Ini::Tree treeTooDeep()
{
    Ini::Tree tree;
    tree.put(Ini::makeKeyPath("s", "k"), "v");
    // A third level below section and key, which INI cannot express.
    tree.get_child("s").get_child("k").put("deeper", "x");
    return tree;
}

Ini::Tree treeMixed()
{
    // An entry before the sections whose name a later header reuses.
    return Ini::parse("s=1\n[s]\nk=v\n");
}

class IniWriterRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(IniWriterRefuses, TreesThatIniCannotHold)
{
    try {
        Ini::toString(GetParam().tree);
        FAIL() << "no exception";
    } catch (const boost::property_tree::ini_parser_error& e) {
        // message() is the bare reason; what() would add the file and line to it.
        EXPECT_EQ(e.message(), GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, IniWriterRefuses,
                         ::testing::Values(RefusedCase{"RootValue", treeWithRootValue(), "ptree has data on root"},
                                           RefusedCase{"DuplicateSection", treeWithDuplicateSection(), "duplicate key"},
                                           RefusedCase{"DuplicateKey", treeWithDuplicateKey(), "duplicate key"},
                                           RefusedCase{"TooDeep", treeTooDeep(), "ptree is too deep"},
                                           RefusedCase{"Mixed", treeMixed(), "mixed data and children"}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(Ini, WriteFileWritesTheSameText)
{
    TemporaryDirectory directory;
    const auto tree = Ini::parse("[s]\nk = v\n");
    const fs::path file = directory.path() / "out.conf";
    Ini::writeFile(tree, file);
    EXPECT_EQ(contentOf(file), "[s]\nk=v\n");
}

TEST(Ini, ARefusedTreeLeavesTheFileAsItWas)
{
    TemporaryDirectory directory;
    const auto file = directory.write("sssd.conf", "[sssd]\ndomains=kept\n");
    // Opening the file for writing would empty it at once, so the tree has to be checked before
    // the file is touched; the old contents below prove it.
    EXPECT_THROW(Ini::writeFile(treeWithDuplicateKey(), file), boost::property_tree::ini_parser_error);
    EXPECT_EQ(contentOf(file), "[sssd]\ndomains=kept\n");
}

TEST(Ini, AFileThatCannotBeOpenedIsRefused)
{
    TemporaryDirectory directory;
    try {
        // The parent directory is missing: writeFile() does not create it, and reports the failed
        // open with the same exception class as a refused tree.
        Ini::writeFile(Ini::parse("[s]\nk=v\n"), directory.path() / "missing-directory" / "out.conf");
        FAIL() << "no exception";
    } catch (const boost::property_tree::ini_parser_error& e) {
        EXPECT_EQ(e.message(), "cannot open file");
    }
}

} // namespace
