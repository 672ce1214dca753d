// The scan of the vendors' library directory, in the test sandbox over the
// real directory, filled with copies of the test token module that each
// report their own maker and versions, and with files that are no library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "core/KestrixException.h"
#include "pkcs11/Session.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/Pkcs11Discovery.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using TestToken::LibraryConfig;

// The path the product itself scans, not a copy elsewhere. The tests delete it with all its
// contents, so whatever touches it must first make sure it runs in the sandbox.
const fs::path kDirectory = kPkcs11LibraryDir;

enum class EntryKind {
    library,           // a copy of the test token module with its identity
    linkToEntry,       // a symbolic link to another entry
    textFile,
    danglingLink,
    subdirectory,
    linkToSubdirectory,
};

// One thing to put in the directory. The name is the short one used in the table; fileName() turns
// it into the name on disk.
struct Entry {
    std::string name;
    EntryKind kind;
    LibraryConfig identity{};
    std::string target{};  // of a link to an entry
};

// Starts from a complete preset and replaces the maker and both versions, so the cases differ in
// nothing else the library reports about itself.
LibraryConfig identity(const std::string& manufacturer, CK_VERSION library, CK_VERSION interface = {2, 40})
{
    LibraryConfig config = TestToken::Presets::belmoLibrary();
    config.manufacturer = manufacturer;
    config.libraryVersion = library;
    config.cryptokiVersion = interface;
    return config;
}

// The rest of the identity is one the scan would accept, so the failing call is the sole reason to
// skip this library.
LibraryConfig failingGetInfo(const std::string& manufacturer, CK_VERSION library)
{
    LibraryConfig config = identity(manufacturer, library);
    config.getInfoResult = CKR_GENERAL_ERROR;
    return config;
}

Entry library(const std::string& name, const LibraryConfig& config)
{
    return {name, EntryKind::library, config};
}

// The target is another entry's short name from the same case. create() gives it the case's
// prefix, just as it does for the entry itself.
Entry linkTo(const std::string& name, const std::string& target)
{
    return {name, EntryKind::linkToEntry, {}, target};
}

Entry other(const std::string& name, EntryKind kind)
{
    return {name, kind};
}

struct ScanCase {
    const char* name;
    // When false, the directory stays absent after SetUp() has removed it, which is a different
    // case from one that exists and is empty.
    bool directoryExists;
    // Created in this order, which lets a link be made before or after its library. The order in
    // which the directory is later listed is up to the file system.
    std::vector<Entry> entries;
    // One group per vendor found: the entries that could serve it, of which
    // the first in listing order is kept. None: nothing is found.
    std::vector<std::vector<std::string>> kept;
};

const ScanCase kScanCases[] = {
    {"MissingDirectory", false, {}, {}},
    {"EmptyDirectory", true, {}, {}},
    {"NothingButOtherEntries",
     true,
     {other("notes.txt", EntryKind::textFile), other("gone.so", EntryKind::danglingLink),
      other("modules", EntryKind::subdirectory), other("modules.so", EntryKind::linkToSubdirectory)},
     {}},
    {"MakerBelowItsMinimum", true, {library("vondrel.so", identity("Belmo Co.", {2, 13}, {3, 0}))}, {}},
    {"MakerAtItsMinimumWithAnOldInterface",
     true,
     {library("vondrel.so", identity("Belmo Co.", {2, 14}, {2, 11}))},
     {{"vondrel.so"}}},
    {"MakerWithANewMajorVersion", true, {library("vondrel.so", identity("Belmo Co.", {3, 0}, {2, 11}))},
     {{"vondrel.so"}}},
    {"BothVendors",
     true,
     {library("vondrel.so", identity("Belmo Co.", {2, 14})), library("jacarta.so", identity("Aladdin R.D.", {2, 8}))},
     {{"vondrel.so"}, {"jacarta.so"}}},
    {"ManufacturerTrimmedButNotFolded",
     true,
     {library("capitals.so", identity("BELMO CO.", {2, 14})), library("blanks.so", identity("  Aladdin R.D.", {2, 9}))},
     {{"blanks.so"}}},
    {"NoSupportedVendor",
     true,
     {library("old.so", identity("Aladdin R.D.", {2, 7})), library("other.so", identity("Kestrix test", {9, 9}))},
     {}},
    {"TwoLibrariesOfOneVendor",
     true,
     {library("first.so", identity("Belmo Co.", {2, 14})), library("second.so", identity("Belmo Co.", {3, 1}))},
     {{"first.so", "second.so"}}},
    {"FailingGetInfoIsSkipped",
     true,
     {library("broken.so", failingGetInfo("Belmo Co.", {2, 14})), library("vondrel.so", identity("Belmo Co.", {2, 14})),
      library("broken-jacarta.so", failingGetInfo("Aladdin R.D.", {2, 8}))},
     {{"vondrel.so"}}},
    {"HiddenLibraryBesideATextFile",
     true,
     {other("README", EntryKind::textFile), library(".jacarta.so", identity("Aladdin R.D.", {2, 8}))},
     {{".jacarta.so"}}},
    // A library and a link to it are one module: the name kept must be the
    // one that initialised it, whichever the listing yields first.
    {"LinkMadeAfterItsLibrary",
     true,
     {library("vondrel.so", identity("Belmo Co.", {2, 14})), linkTo("current.so", "vondrel.so")},
     {{"vondrel.so", "current.so"}}},
    {"LinkMadeBeforeItsLibrary",
     true,
     {linkTo("current.so", "vondrel.so"), library("vondrel.so", identity("Belmo Co.", {2, 14}))},
     {{"vondrel.so", "current.so"}}},
};

void PrintTo(const ScanCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// The library answers for the token its state puts in slot 0.
void expectServesItsToken(vondrel::pkcs11::Pkcs11& library)
{
    // A failed ASSERT leaves this function but not the test that called it, so the remaining
    // libraries are still checked.
    ASSERT_TRUE(library.isInitialized());
    // Asks for slots with a token present. create() inserts one token into each module, so exactly
    // one slot must come back.
    const auto slots = library.getSlotList(true);
    ASSERT_EQ(slots.size(), 1u);
    const std::shared_ptr<vondrel::pkcs11::Token> token = slots.front()->getToken();
    ASSERT_TRUE(token);
    // The result is dropped on purpose: the call has to get through without throwing, which the
    // caller checks.
    token->getTokenInfo();
    const vondrel::pkcs11::Session session = token->openSession(0);
}

// Every case gets its own file names: a module left loaded by an earlier
// case must not be found again under the same path.
std::string fileName(const ScanCase& testCase, const std::string& name)
{
    // The dot has to stay in front or the file would no longer be hidden: ".jacarta.so" becomes
    // ".HiddenLibraryBesideATextFile-jacarta.so", while "vondrel.so" in BothVendors becomes
    // "BothVendors-vondrel.so".
    if (name.starts_with('.')) {
        return "." + std::string(testCase.name) + "-" + name.substr(1);
    }
    return std::string(testCase.name) + "-" + name;
}

class Pkcs11DiscoveryTest : public testing::TestWithParam<ScanCase> {
protected:
    void SetUp() override
    {
        // Must stay ahead of remove_all(), which would otherwise delete the real library directory
        // of the machine.
        KESTRIX_REQUIRE_SANDBOX();
        // Each copy finds its own state beside it.
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
        fs::remove_all(kDirectory);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown() even after SetUp() has skipped the test, so the sandbox is
        // checked again here before anything is deleted.
        if (std::getenv("KESTRIX_SANDBOX") != nullptr) {
            fs::remove_all(kDirectory);
        }
    }

    // Fills the directory from the table. Must run before expectedPaths(), which lists what is
    // there.
    void create(const ScanCase& testCase)
    {
        if (!testCase.directoryExists) {
            return;
        }
        fs::create_directories(kDirectory);
        for (const Entry& entry : testCase.entries) {
            const fs::path path = kDirectory / fileName(testCase, entry.name);
            switch (entry.kind) {
            case EntryKind::library: {
                // The module's state lives in the temporary directory, outside the one scanned, so
                // it doesn't turn up in the listing as a further entry.
                const fs::path root = state_ / fileName(testCase, entry.name);
                TestToken::ModuleDirectory module = TestToken::ModuleDirectory::create(root, entry.identity);
                module.addToken("token", TestToken::Presets::vondrelQuill3());
                module.insert(0, "token");
                TestToken::installModule(path, root);
                break;
            }
            case EntryKind::linkToEntry: {
                // A relative target, resolved in the link's own directory. It need not exist yet,
                // which is what LinkMadeBeforeItsLibrary depends on.
                fs::create_symlink(fileName(testCase, entry.target), path);
                // The module loaded under this name looks for its state here.
                fs::path state = path;
                // The += operator appends to the file name without a separator, so "current.so"
                // gives "current.so.d" beside it and not a file inside it.
                state += ".d";
                // Points at the library's own state, so the module finds the same token whether it
                // is loaded by its name or through the link.
                fs::create_directory_symlink(state_ / fileName(testCase, entry.target), state);
                break;
            }
            case EntryKind::textFile:
                std::ofstream(path) << "Not a library\n";
                break;
            case EntryKind::danglingLink:
                // No entry creates "missing.so", so the link stays dangling.
                fs::create_symlink(kDirectory / "missing.so", path);
                break;
            case EntryKind::subdirectory:
                fs::create_directory(path);
                break;
            case EntryKind::linkToSubdirectory:
                // The target lies in the scanned directory too, so the scan meets a real
                // subdirectory as well as the link to it.
                fs::create_directories(kDirectory / "linked");
                fs::create_directory_symlink(kDirectory / "linked", path);
                break;
            }
        }
    }

    // The names the scan should keep: of each group, the first in listing
    // order.
    static std::set<std::string> expectedPaths(const ScanCase& testCase)
    {
        std::vector<std::string> listing;
        // The iteration order is unspecified, so the expectation is read from the directory itself
        // instead of being fixed in the table. It holds as long as nothing is added or removed
        // before the scan.
        for (const fs::directory_entry& entry : fs::directory_iterator(kDirectory)) {
            listing.push_back(entry.path().string());
        }
        std::set<std::string> expected;
        for (const std::vector<std::string>& group : testCase.kept) {
            // Empty until a name has been looked up, because position 0 is a valid result and
            // can't serve as the mark for none.
            std::optional<std::size_t> first;
            for (const std::string& name : group) {
                const std::string path = (kDirectory / fileName(testCase, name)).string();
                const auto found = std::find(listing.begin(), listing.end(), path);
                EXPECT_NE(found, listing.end()) << path;
                // A name that isn't listed gives listing.size(), which is larger than every real
                // position, so std::min still prefers a name that was found.
                const auto position = static_cast<std::size_t>(found - listing.begin());
                first = first ? std::min(*first, position) : position;
            }
            // Keeps a group with no listed name from indexing past the end; the EXPECT_NE above
            // has already recorded that failure.
            if (first && *first < listing.size()) {
                expected.insert(listing[*first]);
            }
        }
        return expected;
    }

    // Holds the state of every module of the case, so it has to last as long as the fixture, while
    // the libraries are in use.
    KestrixTest::TempDir state_;
};

TEST_P(Pkcs11DiscoveryTest, KeepsOneAcceptableLibraryPerVendor)
{
    const ScanCase& testCase = GetParam();
    create(testCase);

    // With nothing acceptable the scan throws instead of returning an empty list, whether the
    // directory is absent, empty or full of unsuitable entries.
    if (testCase.kept.empty()) {
        try {
            details::scanPkcs11Directory();
            FAIL() << "a library was found";
        } catch (const Pkcs11NotFoundException& error) {
            EXPECT_STREQ(error.what(), "No PKCS libraries found. Connected devices won't be shown.");
        }
        return;
    }

    const std::set<std::string> expected = expectedPaths(testCase);
    const std::vector<std::shared_ptr<vondrel::pkcs11::Pkcs11>> found = details::scanPkcs11Directory();
    std::set<std::string> paths;
    for (const auto& library : found) {
        paths.insert(library->getPath());
        // The path is printed with a failure because several libraries may be checked in one case.
        EXPECT_NO_THROW(expectServesItsToken(*library)) << library->getPath();
    }
    // Checked apart from the paths, since the set would hide a library returned twice.
    EXPECT_EQ(found.size(), testCase.kept.size());
    EXPECT_EQ(paths, expected);
}

INSTANTIATE_TEST_SUITE_P(Directories, Pkcs11DiscoveryTest, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& testCase) { return testCase.param.name; });

// Stands outside the fixture, so it does its own sandbox check and cleaning. Unlike a dangling
// link, which the scan passes over, a loop can't be resolved and the error must get through.
TEST(Pkcs11DiscoveryFailureTest, LoopOfLinksReachesTheCallerAsAFileSystemError)
{
    KESTRIX_REQUIRE_SANDBOX();
    fs::remove_all(kDirectory);
    fs::create_directories(kDirectory);
    // Each link names the other, and creating a link doesn't check its target, so the first can be
    // made before the second exists.
    fs::create_symlink(kDirectory / "b.so", kDirectory / "a.so");
    fs::create_symlink(kDirectory / "a.so", kDirectory / "b.so");
    EXPECT_THROW(details::scanPkcs11Directory(), fs::filesystem_error);
    // Reached even if the expectation above fails, because EXPECT_THROW doesn't end the test.
    // remove_all() deletes the links themselves without following them.
    fs::remove_all(kDirectory);
}

} // namespace
} // namespace Kestrix
