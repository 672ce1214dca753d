// What the application object answers, in the test sandbox over the real
// /etc/kestrix and the real vendor library directory, which holds copies of
// the test token module: the configuration record kept as first read, the
// local account records read on every call, the restart notice, the library
// list kept once found, and the token lookups with their errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CaptureFd.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "core/KestrixException.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/Application.h"
#include "token/LocalUsers.h"
#include "token/TokenExceptions.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
namespace Presets = TestToken::Presets;

// The exception of that type the call throws, or none.
template <typename Exception>
std::optional<Exception> thrownBy(const std::function<void()>& call)
{
    // Only Exception and types derived from it are caught here. Anything else leaves the helper
    // and is reported by googletest as a failure of the test.
    try {
        call();
    } catch (const Exception& error) {
        // The copy outlives the handler but holds just the Exception part of a derived error.
        return error;
    }
    return std::nullopt;
}

// Every test works on one process-wide application object and two system directories, so both are
// reset around it. The modules installed by a test keep their state under state_, and the tests
// change tokens and readers through the handles in modules_.
class ApplicationQueries : public testing::Test {
protected:
    // The maker's tokens: serial 0000000B is token 0000000011, 0000000C is
    // 0000000012.
    static constexpr const char* kFirstSerial = "0000000B";
    // The serials are hexadecimal and the identifiers decimal, filled to ten digits: 0x0B is 11
    // and 0x0C is 12.
    static constexpr const char* kSecondSerial = "0000000C";

    void SetUp() override
    {
        // This has to stay ahead of the removals below, which delete system directories with all
        // their content.
        KESTRIX_REQUIRE_SANDBOX();
        // Each copy of the module finds its own state beside it.
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
        // A directory that does not exist is no error for remove_all, so the first test needs no
        // special case.
        fs::remove_all(kPkcs11LibraryDir);
        fs::remove_all(kConfigDir);
    }

    void TearDown() override
    {
        // The object keeps its configuration record and library list for as long as it lives.
        // Without this call the next test would be answered from this one's files.
        Application::destroy();
        // googletest runs TearDown even when SetUp failed or skipped the test, so the sandbox has
        // to be checked again before anything is deleted.
        if (KestrixTest::insideSandbox()) {
            fs::remove_all(kPkcs11LibraryDir);
            fs::remove_all(kConfigDir);
        }
    }

    // A library with two readers in the vendor directory, under a name of
    // this test's own: a module that an earlier test left loaded must not
    // be found again under the same path.
    TestToken::ModuleDirectory& installLibrary(const std::string& name, TestToken::LibraryConfig library)
    {
        // The parameter is a copy, so the caller's preset is unchanged. Slots 0 and 1 are the ones
        // the tests pass to insert().
        library.slots = {{0, "Reader 0"}, {1, "Reader 1"}};
        // The returned reference is used after further libraries are installed. A std::list leaves
        // its elements in place when it grows, where a vector could move them.
        TestToken::ModuleDirectory& module =
            modules_.emplace_back(TestToken::ModuleDirectory::create(state_.path() / name, library));
        // The running test's name goes into the file name, for example
        // "LibraryListIsScannedUntilFoundThenKept-maker.so" and the same with "-other.so".
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        TestToken::installModule(fs::path(kPkcs11LibraryDir) / (test + "-" + name + ".so"), module.root());
        return module;
    }

    TestToken::ModuleDirectory& installMakersLibrary() { return installLibrary("maker", Presets::belmoLibrary()); }

    static void insert(TestToken::ModuleDirectory& module, CK_SLOT_ID slot, const TestToken::TokenState& token)
    {
        // The slot refers to the token by its serial, so the module has to know the token first.
        module.addToken(token.serial, token);
        module.insert(slot, token.serial);
    }

    // Members are destroyed in reverse order, so this directory outlasts the modules whose state
    // lies in it.
    KestrixTest::TempDir state_;
    std::list<TestToken::ModuleDirectory> modules_;
};

TEST_F(ApplicationQueries, GlobalConfigKeepsTheDefaultRecordOfAFileItCouldNotRead)
{
    // A failed read is expected to leave a default record that differs only in its valid flag.
    GlobalConfig unread;
    unread.valid = false;
    GlobalConfig written;
    written.hostId = "123-456-789-012";
    written.systemGui = true;

    // loadError is only the beginning of the message, since the parser's own words follow the
    // colon in the malformed case.
    const struct {
        const char* name;
        std::optional<std::string> content;
        std::string loadError;
    } cases[] = {
        {"missing", std::nullopt, "Can't find kestrix configuration file"},
        {"malformed", "{\"host_id\": ", "Couldn't parse the kestrix configuration file: "},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(kConfigDir);
        if (testCase.content) {
            Utils::writeFile(kGlobalConfigPath, *testCase.content);
        }
        Application& application = Application::instance();
        const auto loadError = thrownBy<KestrixException>([&] { application.loadGlobalConfig(); });
        ASSERT_TRUE(loadError);
        EXPECT_TRUE(std::string(loadError->what()).starts_with(testCase.loadError)) << loadError->what();
        // The same file that makes loadGlobalConfig() throw gives no exception here, only the
        // record marked as not valid.
        EXPECT_EQ(application.globalConfig(), unread);

        written.save();
        // loadGlobalConfig() returns what the file holds now but does not replace the record that
        // globalConfig() keeps, as the next line shows.
        EXPECT_EQ(application.loadGlobalConfig(), written);
        EXPECT_EQ(application.globalConfig(), unread);

        // A new object reads the file anew.
        Application::destroy();
        EXPECT_EQ(Application::instance().globalConfig(), written);
        // Otherwise the next row would start with an object that already keeps the written record,
        // and its comparison with unread would fail.
        Application::destroy();
    }
}

TEST_F(ApplicationQueries, LocalUsersAreReadAnewOnEveryCall)
{
    Application& application = Application::instance();
    // With no records saved yet the answer is an empty list, not an exception.
    EXPECT_TRUE(application.localUsers().empty());

    const LocalUserDesc guest{"guest", "0000012345", {0x0a, 0x1b}, AuthType::Passwd, "", LoginPolicy::None};
    saveLocalUsers({guest});
    EXPECT_EQ(application.localUsers(), std::vector<LocalUserDesc>{guest});

    // The good list was read a moment ago, so the exception below also shows that no earlier
    // answer is given in place of a damaged file.
    Utils::writeFile(kLocalAuthDescPath, "not a list of records");
    EXPECT_THROW(application.localUsers(), LocalUsersDescError);
}

TEST_F(ApplicationQueries, RestartNoticeIsPrintedOnce)
{
    Application& application = Application::instance();
    KestrixTest::CaptureFd errors(STDERR_FILENO, KestrixTest::CaptureFd::Target::File);
    application.printRestartNotice();
    application.printRestartNotice();
    // Comparing the whole output with a single line proves that the second call wrote nothing.
    EXPECT_EQ(errors.finish(), "WARNING: Restart PC to apply all changes\n");
}

TEST_F(ApplicationQueries, LibraryListIsScannedUntilFoundThenKept)
{
    Application& application = Application::instance();
    // With no library at all the lookups throw this type and not TokenNotPresent. The failure is
    // not remembered: the same object finds the library installed below.
    EXPECT_THROW(application.tokens(), Pkcs11NotFoundException);
    EXPECT_THROW(application.token("11"), Pkcs11NotFoundException);
    EXPECT_THROW(application.singleToken(), Pkcs11NotFoundException);

    insert(installMakersLibrary(), 0, Presets::vondrelQuill3(kFirstSerial));
    const Application::Libraries& libraries = application.pkcs11Libraries();
    EXPECT_EQ(libraries.size(), 1u);

    // The other vendor's library, installed once the list is kept, stays
    // unseen.
    insert(installLibrary("other", Presets::aladdinLibrary()), 0, Presets::jacartaGost());
    // The same address and an unchanged size mean that the list was neither built again nor
    // extended.
    EXPECT_EQ(&application.pkcs11Libraries(), &libraries);
    EXPECT_EQ(libraries.size(), 1u);

    const Application::Tokens first = application.tokens();
    const Application::Tokens second = application.tokens();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Each call makes new token objects, although the library list is kept. Both lists are still
    // alive here, so equal pointers could only mean a shared object.
    EXPECT_NE(first.front(), second.front());
    EXPECT_EQ(first.front()->id(), "0000000011");
    EXPECT_EQ(second.front()->id(), "0000000011");
}

TEST_F(ApplicationQueries, NoTokensFoundHasAUserTextOnlyFromTheLookupById)
{
    // The library has two empty readers, so the lookups get past the library search and fail for
    // want of a token.
    installMakersLibrary();
    Application& application = Application::instance();
    const struct {
        const char* name;
        std::function<void()> call;
        std::string userMessage;
    } cases[] = {
        {"token", [&] { application.token("0000000011"); }, tr("No tokens found")},
        {"singleToken", [&] { application.singleToken(); }, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto error = thrownBy<TokenNotPresent>(testCase.call);
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->what(), "No tokens found");
        EXPECT_EQ(error->userMessage(), testCase.userMessage);
        EXPECT_EQ(error->code(), CKR_TOKEN_NOT_PRESENT);
    }
    // If the translation were empty, the two rows of the table would expect the same and show no
    // difference.
    EXPECT_FALSE(tr("No tokens found").empty());
}

TEST_F(ApplicationQueries, TokenIsFoundByItsIdentifierWithOrWithoutLeadingZeros)
{
    TestToken::ModuleDirectory& module = installMakersLibrary();
    insert(module, 0, Presets::vondrelQuill3(kFirstSerial));
    insert(module, 1, Presets::vondrelQuill3(kSecondSerial));
    Application& application = Application::instance();

    // Identifiers under ten digits match as if filled with zeros on the left: "11" and "000012"
    // become "0000000011" and "0000000012". "13" is filled too, but no token has that number.
    const struct {
        std::string requested;
        std::optional<std::string> found;
    } cases[] = {
        {"0000000011", "0000000011"},
        {"11", "0000000011"},
        {"12", "0000000012"},
        {"000012", "0000000012"},
        {"13", std::nullopt},
        {"0000000013", std::nullopt},
        // Longer identifiers are taken as they are: no zero is cut or added.
        {"00000000011", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE("\"" + testCase.requested + "\"");
        if (testCase.found) {
            EXPECT_EQ(application.token(testCase.requested)->id(), *testCase.found);
            continue;
        }
        // Tokens are present here, so the text differs from that of empty readers while the code
        // stays the same.
        const auto error = thrownBy<TokenNotPresent>([&] { application.token(testCase.requested); });
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->what(), "Token with provided token ID was not found");
        EXPECT_EQ(error->userMessage(), tr("Token with provided token ID was not found"));
        EXPECT_EQ(error->code(), CKR_TOKEN_NOT_PRESENT);
    }
}

TEST_F(ApplicationQueries, SingleTokenListsEveryTokenWhenThereIsMoreThanOne)
{
    TestToken::ModuleDirectory& module = installMakersLibrary();
    insert(module, 0, Presets::vondrelQuill3(kFirstSerial));
    Application& application = Application::instance();
    EXPECT_EQ(application.singleToken()->id(), "0000000011");

    // The application object is not renewed: the second token is seen because readers are looked
    // at on each call, unlike the library list.
    insert(module, 1, Presets::vondrelQuill3(kSecondSerial));
    // The tokens in the order of the list, which follows the token library's
    // slots, not their numbers.
    std::vector<std::string> ids;
    for (const auto& token : application.tokens()) {
        ids.push_back(token->id());
    }
    // An assertion that ends the test, because ids[0] and ids[1] are used below.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), (std::set<std::string>{"0000000011", "0000000012"}));

    const auto error = thrownBy<TokenAmbiguity>([&] { application.singleToken(); });
    ASSERT_TRUE(error);
    // The message counts from 1 and follows the order of tokens(), so the expected text is built
    // from the identifiers just collected.
    EXPECT_EQ(error->what(), "More than one token inserted. Option --token-id should be specified\n"
                             "Select one of these token IDs:\n"
                             "Token #1: " + ids[0] + "\n"
                             "Token #2: " + ids[1]);
    EXPECT_EQ(error->userMessage(), "");
}

} // namespace
} // namespace Kestrix
