// The authselect configurator against a stand-in of authselect at
// /usr/sbin/authselect in the sandbox, with a hand-written base profile in
// authselect's template syntax: the vendor profile's bytes, the profile
// stored and selected, and the ways back.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "FileModes.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "configurators/PamAuthselectConfigurator.h"
#include "configurators/RegexReplace.h"
#include "core/GlobalConfig.h"
#include "core/KestrixException.h"
#include "token/Application.h"

namespace Kestrix::details {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CaptureFd;
using KestrixTest::modeOf;
using KestrixTest::readText;
using KestrixTest::writeText;

const fs::path kState = "/var/lib/authselect-standin";
const fs::path kShare = "/usr/share/authselect";
const fs::path kVendor = "/usr/share/authselect/vendor/kestrix";

// The fourth argument makes a pattern without a match an error, and the fifth lets the dot cross
// line breaks. The replacement takes groups both as \1 and as $0.
TEST(RegexReplace, MustChangeLeavesTheTextWhenNothingMatches)
{
    std::string text = "auth required pam_env.so\n";
    EXPECT_THROW(regexReplace(text, "pam_unix", "x", true, false), std::runtime_error);
    EXPECT_EQ(text, "auth required pam_env.so\n");
    regexReplace(text, "(pam_\\w+)", "[\\1]", true, false);
    EXPECT_EQ(text, "auth required [pam_env].so\n");
    std::string lines = "a\nb\n";
    regexReplace(lines, "^a.*", "<$0>", false, false);
    EXPECT_EQ(lines, "<a>\nb\n");
    lines = "a\nb\n";
    // The dot now matches line breaks too, so the match runs from "a" through the last newline and
    // the closing bracket lands after it.
    regexReplace(lines, "^a.*", "<$0>", false, true);
    EXPECT_EQ(lines, "<a\nb\n>");
}

class PamAuthselect : public ::testing::Test {
protected:
    // The sandbox check has to stay first: the lines after it overwrite and delete real system
    // paths.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        KestrixTest::installFile(fs::path(KESTRIX_STANDINS) / "authselect", "/usr/sbin/authselect", 0755);
        fs::remove_all(kState);
        fs::remove_all(kShare);
        fs::remove_all("/etc/kestrix");
        // The configure command has written the host's record before.
        GlobalConfig().save();
        fs::create_directories(kShare / "default");
        // The parent directory must exist by now. Without the recursive option the copy takes the
        // files directly inside the base profile, not its subdirectories.
        fs::copy(fs::path(KESTRIX_AUTHSELECT_BASE), kShare / "default" / "sssd");
        // A record cached by an earlier case would hide the fresh one just saved.
        Application::destroy();
    }
    void TearDown() override { Application::destroy(); }

    static void addProfile(const std::string& name) { writeText(kShare / "default" / name / "system-auth", "\n"); }
    static void setCurrent(const std::string& text) { writeText(kState / "current", text); }
    // The call is named by its argument list, such as "select kestrix --force". The newline is
    // added here, so callers leave it out.
    static void failOn(const std::string& call) { writeText(kState / "fail", call + "\n"); }
    static std::string current() { return readText(kState / "current"); }
    // Before the first run there is no log, and the empty string lets a test compare "no calls"
    // directly.
    static std::string calls() { return fs::exists(kState / "calls") ? readText(kState / "calls") : std::string(); }
    static void forgetCalls() { fs::remove(kState / "calls"); }

    PamAuthselectConfigurator configurator_{"/usr/sbin/authselect"};
};

TEST_F(PamAuthselect, VendorProfileStoredProfileAndSelection)
{
    // Of the three features only with-mkhomedir is passed on when the vendor profile is selected.
    // The two smartcard features are dropped there but stay in the stored text, so unconfigure can
    // bring them back.
    setCurrent("sssd with-mkhomedir with-smartcard with-smartcard-lock-on-removal\n");
    configurator_.configureWithRollback();

    const fs::path golden = fs::path(KESTRIX_PAM_GOLDEN) / ".." / "authselect" / "vendor-sssd";
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(golden)) {
        const fs::path written = kVendor / entry.path().filename();
        SCOPED_TRACE(written);
        ASSERT_TRUE(fs::exists(written));
        EXPECT_EQ(readText(written), readText(entry.path()));
        EXPECT_EQ(modeOf(written), 0444u);
        ++files;
    }
    // The loop proves that the golden files were written; equal counts prove that nothing else
    // was.
    EXPECT_EQ(std::distance(fs::directory_iterator(kVendor), fs::directory_iterator()), files);
    EXPECT_EQ(GlobalConfig::load().originalAuthselectProfile,
              "sssd with-mkhomedir with-smartcard with-smartcard-lock-on-removal");
    // The log starts with the query because the unconfigure that precedes configure found no
    // vendor profile and ran nothing.
    EXPECT_EQ(calls(), "current --raw\ncreate-profile kestrix --vendor --base-on sssd\n"
                       "select kestrix with-mkhomedir --force\n");

    // Back to the stored profile, whole, and no vendor profile.
    forgetCalls();
    Application::destroy();
    CaptureFd errors(2, CaptureFd::Target::File);
    configurator_.runUnconfigure();
    EXPECT_EQ(errors.finish(), "");
    EXPECT_EQ(calls(), "select sssd with-mkhomedir with-smartcard with-smartcard-lock-on-removal --force\n");
    EXPECT_FALSE(fs::exists(kVendor));
}

TEST_F(PamAuthselect, ProfileWithoutFeaturesIsSelectedWithoutFeatures)
{
    setCurrent("sssd");
    configurator_.runConfigure();
    EXPECT_EQ(current(), "kestrix\n");
}

// The vendor profile is built on the sssd base, so the base file has to be cut down before
// configure runs. Its single auth line lacks what the insertion needs, and the error must name
// that file.
TEST_F(PamAuthselect, FailingInsertionNamesItsFile)
{
    writeText(kShare / "default" / "sssd" / "password-auth", "auth required pam_env.so\n");
    setCurrent("sssd");
    CaptureFd errors(2, CaptureFd::Target::File);
    try {
        configurator_.configureWithRollback();
        ADD_FAILURE() << "configure succeeded";
    } catch (const ConfigurationError& error) {
        EXPECT_STREQ(error.what(), "Couldn't modify the kestrix profile in authselect. Error in 'password-auth'");
    }
    // The rollback selected the stored profile and removed the vendor one.
    EXPECT_EQ(current(), "sssd\n");
    EXPECT_FALSE(fs::exists(kVendor));
}

// The cases fail at successive steps: the query, the creation and the selection. In the last one
// the vendor profile already exists, so its absence afterwards is the work of the rollback.
TEST_F(PamAuthselect, FailuresOfTheRuns)
{
    struct Case {
        const char* failingCall;
        const char* message;
    };
    for (const Case& testCase :
         {Case{"current --raw", "Couldn't get the current authselect profile.\n You might need to set it up first "
                                "using the 'authselect select <profile>' command"},
          Case{"create-profile kestrix --vendor --base-on sssd", "Couldn't create an kestrix profile in authselect"},
          Case{"select kestrix --force", "Couldn't select the kestrix profile in authselect"}}) {
        SCOPED_TRACE(testCase.failingCall);
        // Also removes the "fail" file of the previous case, which would otherwise still be in
        // force.
        SetUp();
        setCurrent("sssd");
        failOn(testCase.failingCall);
        CaptureFd errors(2, CaptureFd::Target::File);
        try {
            configurator_.configureWithRollback();
            ADD_FAILURE() << "configure succeeded";
        } catch (const ConfigurationError& error) {
            EXPECT_STREQ(error.what(), testCase.message);
        }
        EXPECT_FALSE(fs::exists(kVendor));
    }
}

// Together the cases fix the order of the defaults. With local, minimal and sssd on offer local is
// taken, and with minimal and sssd it is minimal. A default equal to the stored text that has just
// failed is not tried again.
TEST_F(PamAuthselect, UnconfigureFallsBackToADefaultProfile)
{
    struct Case {
        const char* name;
        const char* stored; // empty: none stored
        const char* extraProfiles;
        const char* errors;
        const char* selected;
    };
    const Case cases[] = {
        {"stored profile fails", "sssd with-x", "minimal",
         "Couldn't restore the old authselect profile: sssd with-x\nTry to restore the default profile 'minimal'\n",
         "minimal\n"},
        {"nothing stored", "", "local minimal", "Cannot get authselect profile\nTry to restore the default profile "
                                                "'local'\n",
         "local\n"},
        // sssd is offered by the base profile and equals the stored text: the
        // host stays on the vendor profile, which is kept for it.
        {"default equals the stored profile", "sssd", "",
         "Couldn't restore the old authselect profile: sssd\nThe authselect profile 'kestrix' was kept in "
         "/usr/share/authselect/vendor/kestrix, since it is still selected\n",
         "kestrix\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SetUp();
        for (const std::string name : {"local", "minimal"}) {
            // A plain substring search is enough, since neither name is contained in the other.
            if (std::string(testCase.extraProfiles).find(name) != std::string::npos) {
                addProfile(name);
            }
        }
        setCurrent("sssd");
        configurator_.runConfigure();
        GlobalConfig config = GlobalConfig::load();
        // Replaces what configure recorded, so that the case alone decides what unconfigure finds.
        config.originalAuthselectProfile = testCase.stored;
        config.save();
        Application::destroy();
        if (*testCase.stored != '\0') {
            // Set only after configure, so that just the way back is disturbed. With nothing
            // stored there is no such call to fail.
            failOn(std::string("select ") + testCase.stored + " --force");
        }
        CaptureFd errors(2, CaptureFd::Target::File);
        configurator_.runUnconfigure();
        EXPECT_EQ(errors.finish(), testCase.errors);
        EXPECT_EQ(current(), testCase.selected);
        // The vendor directory must exist exactly when it is selected: a selected profile without
        // its files would break logon, and an unselected one is a leftover.
        EXPECT_EQ(fs::exists(kVendor), current() == "kestrix\n");
    }
}

// The stored profile is read from the file, which configure may have
// written after the cached record was read; a vendor profile left behind by
// a run whose record is gone, and not selected, goes without the host's
// selection being touched.
TEST_F(PamAuthselect, UnconfigureReadsTheFileAndLeavesAStaleVendorProfilesHostAlone)
{
    setCurrent("sssd with-mkhomedir");
    // Caches the record while its original profile is still empty. Unconfigure going by this copy
    // would miss the profile that configure stores next.
    Application::instance().globalConfig();
    configurator_.runConfigure();
    forgetCalls();
    configurator_.runUnconfigure();
    EXPECT_EQ(calls(), "select sssd with-mkhomedir --force\n");
    EXPECT_FALSE(fs::exists(kVendor));

    Application::destroy();
    // Saves an empty record over the stored one, and the next line makes a vendor directory by
    // hand while sssd stays selected.
    GlobalConfig().save();
    fs::create_directories(kVendor);
    forgetCalls();
    CaptureFd errors(2, CaptureFd::Target::File);
    configurator_.runUnconfigure();
    EXPECT_EQ(errors.finish(), "");
    // The query shows that the vendor profile is not selected, so no select follows and the
    // directory can go.
    EXPECT_EQ(calls(), "current --raw\n");
    EXPECT_EQ(current(), "sssd with-mkhomedir\n");
    EXPECT_FALSE(fs::exists(kVendor));
}

// Recording the vendor profile as the original would make unconfigure select the very profile it
// is about to remove.
TEST_F(PamAuthselect, AVendorProfileStillSelectedIsNeverRecordedAsTheOriginal)
{
    setCurrent("kestrix with-mkhomedir");
    EXPECT_THROW(configurator_.runConfigure(), ConfigurationError);
    EXPECT_EQ(GlobalConfig::load().originalAuthselectProfile, "");
}

// SetUp has removed the whole profile tree, so there is no vendor directory, and unconfigure stops
// before even asking for the current profile.
TEST_F(PamAuthselect, UnconfigureWithoutVendorProfileRunsNothing)
{
    configurator_.runUnconfigure();
    EXPECT_EQ(calls(), "");
}

} // namespace
} // namespace Kestrix::details
