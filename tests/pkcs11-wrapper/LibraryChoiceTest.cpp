// Which library and token the wrapper chooses, through dlopen of the built
// module: the supported kinds, the current-token file (trusted only when
// root alone can write it), the fallbacks and the failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "WrapperFixture.h"
#include "core/Constants.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

namespace KestrixTest {
namespace {

namespace fs = std::filesystem;
using TestToken::Presets::jacartaGost;
using TestToken::Presets::jacartaLaser;
using TestToken::Presets::unsupportedToken;
using TestToken::Presets::vondrelPebble;
using TestToken::Presets::vondrelQuill2;
using TestToken::Presets::vondrelQuill3;
using TestToken::Presets::yubiKey;

// The slot is numbered within the vendor's own library, so slot 0 of belmo and slot 0 of aladdin
// are two different slots and one case may fill both.
struct Placed {
    Vendor vendor;
    CK_SLOT_ID slot;
    TestToken::TokenState token;
};

// With missing, the library directory does not exist at all: SetUp deletes it, and such a case
// must place no token, since placing one would make it again. With noAcceptedLibrary it holds a
// loadable module of an unknown maker and a text file. With libraries it holds at least belmo's
// module.
enum class Directory { missing, noAcceptedLibrary, libraries };

// Forms such as groupWritable or linkedDirectory start from root's own 0644 file and spoil a
// single property, so a wrong choice points at the one check that let the file through.
enum class FileForm {
    missing,
    rootOwned,      // 0644, root's: trusted
    // The link's target would pass as a plain file; the link itself is the reason to refuse it.
    linkToRootOwned,
    otherUsers,
    groupWritable,
    worldWritable,
    fifo,
    directory,
    // the file trusted, its directory not
    directoryOfOtherUser,
    writableDirectory,
    linkedDirectory,
    // a root file at the old place in /tmp only
    oldPlace,
};

// The cases fill this with designated initialisers, which must follow the order of the members
// here. A member left out keeps its default, so a case that gives only tokens has no current-token
// file, has belmo's library in place and expects CKR_OK.
struct ChoiceCase {
    // This becomes the last part of the test's name, so it must be unique among the cases and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<Placed> tokens{};
    FileForm fileForm = FileForm::missing;
    std::string fileContent{};
    Directory directory = Directory::libraries;
    // The vendor whose C_OpenSession fails for every token.
    std::optional<Vendor> failingSessions{};
    // A second C_GetFunctionList after every token was taken out.
    bool againWithoutTokens = false;

    // With any value but CKR_OK the test ends after the failed call, and manufacturer and shown
    // are not looked at.
    CK_RV rv = CKR_OK;
    std::string manufacturer{};
    // What C_GetSlotList(CK_FALSE) then shows: the chosen slot alone, or
    // every slot of the library when there is no filter.
    std::vector<CK_SLOT_ID> shown{};
};

// This must match WrapperFixture::kSlotCount, which is 4: the fixture gives either vendor's
// library the slots 0 to 3.
const std::vector<CK_SLOT_ID> kAllSlots = {0, 1, 2, 3};
const std::string kBelmo = "Belmo Co.";
const std::string kAladdin = "Aladdin R.D.";
// The serial is read as hexadecimal and written in decimal, padded to ten digits: 0000000A gives
// "0000000010" here, and 0000000B below gives "0000000011".
const std::string kQuill2Id = vondrelId("0000000A");
const std::string kQuill3Id = vondrelId("0000000B");
// The suffix is part of the identifier: the case that writes it as "-gost" expects no match.
const std::string kGostId = "0102030405060708-GOST";

// Two supported tokens in the maker's library: the file decides.
const std::vector<Placed> kTwoQuills = {{Vendor::belmo, 0, vondrelQuill2()}, {Vendor::belmo, 1, vondrelQuill3()}};

// The list is taken by value, so the shared kTwoQuills stays as it is. Slot 3 is in aladdin's
// library, apart from the two belmo slots.
std::vector<Placed> withGost(std::vector<Placed> tokens)
{
    tokens.push_back({Vendor::aladdin, 3, jacartaGost()});
    return tokens;
}

// The expected slots tell a filter from the fallback. With kTwoQuills a file holding "0000000011"
// names the token in slot 1, so {1} is shown; when the file is refused or names no token present,
// belmo's library shows 0 to 3, the empty slots 2 and 3 included. The refusal cases name the token
// of slot 1, so following the file by mistake would give {1} and fail. The constants used here
// must stay above the array, as objects of one source file are initialised in the order they are
// defined.
const ChoiceCase kChoiceCases[] = {
    {.name = "OneSupportedAmongOthersWhateverTheFileSays",
     .tokens = {{Vendor::belmo, 0, unsupportedToken()},
                {Vendor::belmo, 1, vondrelQuill3()},
                {Vendor::belmo, 2, vondrelPebble()},
                {Vendor::aladdin, 0, jacartaGost()},
                {Vendor::aladdin, 1, yubiKey()}},
     .fileForm = FileForm::rootOwned,
     .fileContent = kGostId,
     .manufacturer = kBelmo,
     .shown = {1}},
    {.name = "OneSupportedInTheOtherVendorsLibrary",
     .tokens = {{Vendor::belmo, 0, unsupportedToken()}, {Vendor::aladdin, 2, jacartaLaser()}},
     .manufacturer = kAladdin,
     .shown = {2}},
    {.name = "TwoSupportedGiveTheFilesToken",
     .tokens = kTwoQuills,
     .fileForm = FileForm::rootOwned,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = {1}},
    {.name = "TwoSupportedInTwoLibrariesGiveTheFilesToken",
     .tokens = {{Vendor::belmo, 0, vondrelQuill2()}, {Vendor::aladdin, 2, jacartaLaser()}},
     .fileForm = FileForm::rootOwned,
     .fileContent = "0807060504030201-PKI",
     .manufacturer = kAladdin,
     .shown = {2}},
    {.name = "IdentifierEndingInALineFeed",
     .tokens = kTwoQuills,
     .fileForm = FileForm::rootOwned,
     .fileContent = kQuill3Id + "\n",
     .manufacturer = kBelmo,
     .shown = {1}},
    {.name = "IdentifierAmongBlanks",
     .tokens = kTwoQuills,
     .fileForm = FileForm::rootOwned,
     .fileContent = " \t" + kQuill2Id + " \r\n",
     .manufacturer = kBelmo,
     .shown = {0}},
    {.name = "GostTokenNamedByTheFile",
     .tokens = withGost(kTwoQuills),
     .fileForm = FileForm::rootOwned,
     .fileContent = kGostId,
     .manufacturer = kAladdin,
     .shown = {3}},
    {.name = "EmptyFileFallsBack",
     .tokens = kTwoQuills,
     .fileForm = FileForm::rootOwned,
     .fileContent = "",
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "MissingFileFallsBack", .tokens = kTwoQuills, .manufacturer = kBelmo, .shown = kAllSlots},
    {.name = "UnknownIdentifierFallsBack",
     .tokens = kTwoQuills,
     .fileForm = FileForm::rootOwned,
     .fileContent = "0000009999",
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "IdentifierComparedCaseSensitively",
     .tokens = {{Vendor::aladdin, 0, jacartaLaser()}, {Vendor::aladdin, 1, jacartaLaser("0807060504030202")},
                {Vendor::aladdin, 3, jacartaGost()}},
     .fileForm = FileForm::rootOwned,
     .fileContent = "0102030405060708-gost",
     .manufacturer = kAladdin,
     .shown = kAllSlots},
    // A file anyone but root could have written is as good as missing.
    {.name = "PlantedLinkIsNotFollowed",
     .tokens = kTwoQuills,
     .fileForm = FileForm::linkToRootOwned,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "AnotherUsersFileIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::otherUsers,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "GroupWritableFileIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::groupWritable,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "WorldWritableFileIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::worldWritable,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "PlantedFifoIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::fifo,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "PlantedDirectoryIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::directory,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "FileInAnotherUsersDirectoryIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::directoryOfOtherUser,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "FileInAWritableDirectoryIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::writableDirectory,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "LinkedDirectoryIsNotFollowed",
     .tokens = kTwoQuills,
     .fileForm = FileForm::linkedDirectory,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "FileAtTheOldPlaceInTmpIsIgnored",
     .tokens = kTwoQuills,
     .fileForm = FileForm::oldPlace,
     .fileContent = kQuill3Id,
     .manufacturer = kBelmo,
     .shown = kAllSlots},
    {.name = "NoTokenGivesTheLibraryWithoutFilter", .tokens = {}, .manufacturer = kBelmo, .shown = kAllSlots},
    // The filter of the first call stays: its token, now gone, is the only
    // one the wrapper would show.
    {.name = "NoTokenKeepsAnEarlierFilter",
     .tokens = {{Vendor::belmo, 1, vondrelQuill3()}},
     .againWithoutTokens = true,
     .manufacturer = kBelmo,
     .shown = {}},
    {.name = "NoLibraryDirectory", .directory = Directory::missing, .rv = CKR_GENERAL_ERROR},
    {.name = "NoAcceptedLibrary", .directory = Directory::noAcceptedLibrary, .rv = CKR_GENERAL_ERROR},
    {.name = "OneTokenWithoutSessionFailsTheCall",
     .tokens = {{Vendor::belmo, 0, vondrelQuill3()}, {Vendor::aladdin, 0, jacartaLaser()}},
     .failingSessions = Vendor::aladdin,
     .rv = CKR_DEVICE_ERROR},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ChoiceCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ChoiceCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LibraryChoiceTest : public WrapperFixture, public testing::WithParamInterface<ChoiceCase> {
protected:
    // The first switch serves the forms that need something other than a plain file at the usual
    // path, and returns. The rest share the steps after it: write a trusted file, then spoil it.
    // The function must return void because the ASSERT macros leave it with a plain return.
    void writeCurrentTokenFile(const ChoiceCase& testCase)
    {
        const fs::path path = Kestrix::kCurrentTokenPath;
        const fs::path directory = Kestrix::kCurrentTokenDir;
        switch (testCase.fileForm) {
        case FileForm::fifo:
            // Nothing ever writes to this pipe, so a wrapper that opened it for reading in
            // blocking mode would hang the test instead of failing it.
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            return;
        case FileForm::directory:
            // Creating the child "x" also makes the current-token path itself a directory, and one
            // that is not empty.
            fs::create_directories(path / "x");
            return;
        case FileForm::linkedDirectory: {
            const fs::path elsewhere = state_.path() / "elsewhere";
            fs::create_directories(elsewhere);
            // The target directory gets the same 0755 as the real one and a trusted file, which
            // leaves the link in the path as the only thing wrong.
            fs::permissions(elsewhere, fs::perms(0755));
            writeTrusted(elsewhere / path.filename(), testCase.fileContent);
            // SetUp has already made the real directory, and a link cannot be created over an
            // existing name.
            fs::remove_all(directory);
            fs::create_directory_symlink(elsewhere, directory);
            return;
        }
        case FileForm::oldPlace:
            writeTrusted(kOldCurrentTokenPath, testCase.fileContent);
            return;
        default:
            break;
        }
        // For the link form the file goes into the test's own directory, because the usual path
        // has to stay free for the link made below.
        const fs::path written =
            testCase.fileForm == FileForm::linkToRootOwned ? state_.path() / "planted" : path;
        writeTrusted(written, testCase.fileContent);
        switch (testCase.fileForm) {
        case FileForm::linkToRootOwned:
            fs::create_symlink(written, path);
            break;
        case FileForm::otherUsers:
            // The mode is still 0644 from writeTrusted, so only the owner and group differ from a
            // trusted file.
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
            break;
        case FileForm::groupWritable:
            fs::permissions(path, fs::perms(0664));
            break;
        case FileForm::worldWritable:
            // Mode 0646 gives write permission to others but not to the group, so this case does
            // not pass merely because of the group check.
            fs::permissions(path, fs::perms(0646));
            break;
        case FileForm::directoryOfOtherUser:
            ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
            break;
        case FileForm::writableDirectory:
            // The file inside stays root's with 0644; yet whoever may write to the directory could
            // replace it.
            fs::permissions(directory, fs::perms(0777));
            break;
        default:
            break;
        }
    }

    static void writeTrusted(const fs::path& path, const std::string& content)
    {
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // under its name before the mode is set.
        std::ofstream(path, std::ios::binary) << content;
        // The mode is set outright because the one a new file gets depends on the process's umask.
        fs::permissions(path, fs::perms(0644));
    }
};

TEST_P(LibraryChoiceTest, ChoosesLibraryAndToken)
{
    // The libraries, tokens, faults and file must all be in place before the first
    // getFunctionList, where the choice is made. Then the result is read back through the list, as
    // a client would see it.
    const ChoiceCase& testCase = GetParam();
    if (testCase.directory == Directory::noAcceptedLibrary) {
        // This starts from belmo's configuration and changes only the manufacturer, so the name
        // alone makes the library unacceptable.
        TestToken::LibraryConfig unknownMaker = TestToken::Presets::belmoLibrary();
        unknownMaker.manufacturer = "Kestrix test";
        auto directory = TestToken::ModuleDirectory::create(state_.path() / "unknown", unknownMaker);
        // No call of library() has made the directory in this case, and SetUp removed it.
        fs::create_directories(Kestrix::kPkcs11LibraryDir);
        TestToken::installModule(fs::path(Kestrix::kPkcs11LibraryDir) / "unknown-maker.so", directory.root());
        std::ofstream(fs::path(Kestrix::kPkcs11LibraryDir) / "notes.txt") << "no library";
    }
    if (testCase.directory == Directory::libraries) {
        // Belmo's library is made even when the case places no token; otherwise
        // NoTokenGivesTheLibraryWithoutFilter would have no library to fall back to. Aladdin's
        // appears only when a token is placed in it.
        library(Vendor::belmo);
    }
    int index = 0;
    for (const Placed& placed : testCase.tokens) {
        // The counter runs across both vendors, so the names are token0, token1 and so on without
        // repeats.
        const std::string name = "token" + std::to_string(index++);
        library(placed.vendor).addToken(name, placed.token);
        library(placed.vendor).insert(placed.slot, name);
    }
    if (testCase.failingSessions) {
        library(*testCase.failingSessions).addFault("C_OpenSession", CKR_DEVICE_ERROR, 1, 0);
    }
    if (testCase.fileForm != FileForm::missing) {
        writeCurrentTokenFile(testCase);
    }

    const auto wrapper = loadWrapper();
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (testCase.againWithoutTokens) {
        ASSERT_EQ(wrapper->getFunctionList(&list), CKR_OK);
        // The tokens leave their slots but the same loaded wrapper is asked again, so whatever it
        // kept from the first call is still there.
        for (const Placed& placed : testCase.tokens) {
            library(placed.vendor).remove(placed.slot);
        }
        // Cleared so that the check for null below proves the second call stored a list of its
        // own.
        list = nullptr;
    }
    // This marker is only compared, never dereferenced. A null start value could not tell an
    // untouched pointer from one the wrapper set to null.
    const auto unstored = reinterpret_cast<CK_FUNCTION_LIST_PTR>(0x1);
    if (testCase.rv != CKR_OK) {
        list = unstored;
    }
    ASSERT_EQ(wrapper->getFunctionList(&list), testCase.rv);
    if (testCase.rv != CKR_OK) {
        EXPECT_EQ(list, unstored) << "nothing is stored on failure";
        return;
    }
    ASSERT_NE(list, nullptr);
    // The list's other entries need the library loaded, so C_GetInfo and C_GetSlotList would fail
    // before this call.
    ASSERT_EQ(list->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(manufacturerOf(list), testCase.manufacturer);
    // CK_FALSE asks for empty slots too. With CK_TRUE, a single token behind a filter and a single
    // token without one would look the same.
    EXPECT_EQ(slotsOf(list, CK_FALSE), testCase.shown);
    EXPECT_EQ(list->C_Finalize(nullptr), CKR_OK);
}

INSTANTIATE_TEST_SUITE_P(Wrapper, LibraryChoiceTest, testing::ValuesIn(kChoiceCases),
                         [](const testing::TestParamInfo<ChoiceCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace KestrixTest
