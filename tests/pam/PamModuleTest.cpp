// The module object across the entry points and handles of one process, its
// logger on the real log collector, and the real pam_kestrix.so under
// pamtester. The probe module (built from the module's own library) reports
// the module's side; the test keeps it loaded, so that what the process
// shares between handles can still be asked after libpam has ended them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <libintl.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "CaptureFd.h"
#include "LogCollector.h"
#include "PamServices.h"
#include "Pamtester.h"
#include "PamTransaction.h"
#include "Program.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "utils/Files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Optional;

constexpr const char* kUser = "kxmodule";
constexpr const char* kLog = "/var/log/kestrix.log";
constexpr const char* kPin = "12345678";

const std::string kProbe = KESTRIX_PROBE_MODULE;
const std::string kModule = KESTRIX_PAM_MODULE;
const std::string kPermit = PamServices::systemModule("pam_permit.so");

std::string probeStack(const std::string& operations)
{
    std::string stack;
    for (const char* facility : {"auth", "account", "session", "password"}) {
        stack += std::string(facility) + " required " + kProbe + " " + operations + "\n";
    }
    return stack;
}

// pam_wrapper reads the services once, so they are all written at the start.
void writeServices()
{
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    const PamServices& services = PamServices::services();
    services.add("kx-module", probeStack("module logger application owns-application live"));
    services.add("kx-hold", probeStack("hold-token=" + std::string(kPin) + " application owns-application live"));
    services.add("kx-log", probeStack("[log-info=before the stage] log-stage=auth log-user=alice "
                                      "[log-info=hello there] log-error=refused"));
    services.add("kx-pin", probeStack("pin"));
    services.add("lightdm", probeStack("pin"));
    // The real module's answers are ignored; any other answer fails the stack.
    std::string real;
    for (const char* facility : {"auth", "account", "session", "password"}) {
        real += std::string(facility) + " [ignore=ignore default=die] " + kModule + "\n" + facility + " required " +
                kPermit + "\n";
    }
    services.add("kx-real", real);
}

// The probe as libpam loads it, held open for the whole program.
const char* probeState()
{
    static void* probe = ::dlopen(KESTRIX_PROBE_MODULE, RTLD_NOW);
    using State = const char* (*)();
    static const auto state = probe != nullptr ? reinterpret_cast<State>(::dlsym(probe, "kestrix_probe_state")) : nullptr;
    return state != nullptr ? state() : "probe not loaded";
}

std::string value(const PamTransaction& transaction, const char* name)
{
    return transaction.env(name).value_or("<unset>");
}

class PamModule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        writeServices();
        if (KestrixTest::insideSandbox() && ::getpwnam(kUser) == nullptr) {
            KestrixTest::setUpShell(std::string("env -u LD_PRELOAD -u PAM_WRAPPER useradd -M -U ") + kUser);
        }
    }

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        ASSERT_STREQ(probeState(), "live 0 application no logger default");
        fs::remove_all("/run/kestrix");
        fs::remove(kLog);
    }

    void TearDown() override { EXPECT_STREQ(probeState(), "live 0 application no logger default"); }
};

TEST_F(PamModule, OneObjectLoggerAndApplicationPerHandle)
{
    Conversation conversation;
    PamTransaction first("kx-module", kUser, conversation);
    ASSERT_EQ(first.authenticate(), PAM_SUCCESS);
    const std::string module = value(first, "PROBE_MODULE");
    const std::string logger = value(first, "PROBE_LOGGER");
    const std::string application = value(first, "PROBE_APPLICATION");
    EXPECT_THAT(logger, HasSubstr(" own"));
    EXPECT_EQ(value(first, "PROBE_OWNS_APPLICATION"), "yes");
    EXPECT_EQ(value(first, "PROBE_LIVE"), "1");
    for (const auto& call : {&PamTransaction::acctMgmt, &PamTransaction::openSession, &PamTransaction::closeSession}) {
        ASSERT_EQ((first.*call)(), PAM_SUCCESS);
        EXPECT_EQ(value(first, "PROBE_MODULE"), module);
        EXPECT_EQ(value(first, "PROBE_LOGGER"), logger);
        EXPECT_EQ(value(first, "PROBE_APPLICATION"), application);
        EXPECT_EQ(value(first, "PROBE_LIVE"), "1");
    }

    // A second handle has its own object and logger, and shares the
    // application that the first made.
    PamTransaction second("kx-module", kUser, conversation);
    ASSERT_EQ(second.authenticate(), PAM_SUCCESS);
    EXPECT_NE(value(second, "PROBE_MODULE"), module);
    EXPECT_THAT(value(second, "PROBE_LOGGER"), HasSubstr(" own"));
    EXPECT_EQ(value(second, "PROBE_APPLICATION"), application);
    EXPECT_EQ(value(second, "PROBE_OWNS_APPLICATION"), "no");
    EXPECT_EQ(value(second, "PROBE_LIVE"), "2");

    // Each handle's calls log through that handle.
    ASSERT_EQ(first.acctMgmt(), PAM_SUCCESS);
    EXPECT_THAT(value(first, "PROBE_LOGGER"), HasSubstr(" own"));
    ASSERT_EQ(second.acctMgmt(), PAM_SUCCESS);
    EXPECT_THAT(value(second, "PROBE_LOGGER"), HasSubstr(" own"));
    // A logger never outlives its handle: the next call on the first handle
    // puts that handle's logger back.
    second.end();
    EXPECT_STREQ(probeState(), "live 1 application yes logger default");
    ASSERT_EQ(first.acctMgmt(), PAM_SUCCESS);
    EXPECT_THAT(value(first, "PROBE_LOGGER"), HasSubstr(" own"));
    EXPECT_EQ(value(first, "PROBE_APPLICATION"), application);
    first.end();
}

// The application that the first handle made holds the libraries under the
// second handle's token: it must outlive the first handle, and go with the
// second. A sanitizer build shows any use of a freed library or session.
TEST_F(PamModule, TheApplicationOutlivesTheHandleThatMadeIt)
{
    const KestrixTest::TempDir state;
    auto directory = TestToken::ModuleDirectory::create(state.path(), TestToken::Presets::belmoLibrary());
    directory.addToken("quill", TestToken::Presets::vondrelQuill3("0000000B"));
    directory.insert(0, "quill");
    TestToken::installModule(fs::path(Kestrix::kPkcs11LibraryDir) / "libvondrel.so", directory.root());

    // The process's own use of the crypto library, around the handles.
    const auto digestWorks = [] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        return EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr) == 1 && length == 32;
    };
    ASSERT_TRUE(digestWorks());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Conversation conversation;
        PamTransaction first("kx-hold", kUser, conversation);
        ASSERT_EQ(first.authenticate(), PAM_SUCCESS);
        EXPECT_EQ(value(first, "PROBE_HOLD_TOKEN"), "0000000011");
        EXPECT_EQ(value(first, "PROBE_OWNS_APPLICATION"), "yes");
        PamTransaction second("kx-hold", kUser, conversation);
        ASSERT_EQ(second.authenticate(), PAM_SUCCESS);
        EXPECT_EQ(value(second, "PROBE_HOLD_TOKEN"), "0000000011");
        EXPECT_EQ(value(second, "PROBE_OWNS_APPLICATION"), "no");

        first.end();
        EXPECT_STREQ(probeState(), "live 1 application yes logger pam");
        ASSERT_EQ(second.acctMgmt(), PAM_SUCCESS);
        EXPECT_EQ(value(second, "PROBE_HOLD_TOKEN"), "0000000011");
        second.end();
        EXPECT_STREQ(probeState(), "live 0 application no logger default");
        EXPECT_TRUE(digestWorks());
    }
}

class LogCollector : public PamModule {
protected:
    static std::vector<std::string> records() { return KestrixTest::LogCollector::records(); }
    static std::string prefix() { return KestrixTest::LogCollector::pamPrefix(); }
};

TEST_F(LogCollector, LinesCarryServiceStageAndUser)
{
    const KestrixTest::LogCollector collector(KESTRIX_LOG_BINARY);
    ASSERT_TRUE(collector.ready()) << collector.errors();
    Conversation conversation;
    {
        // pam_wrapper shows the module's system log lines of errors here.
        KestrixTest::CaptureFd systemLog(STDERR_FILENO, KestrixTest::CaptureFd::Target::File);
        PamTransaction transaction("kx-log", kUser, conversation);
        ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
        EXPECT_THAT(systemLog.finish(), HasSubstr("SYSLOG(3): refused (alice)\n"));
    }
    ASSERT_TRUE(KestrixTest::eventually([] { return records().size() >= 3; })) << records().size();
    EXPECT_THAT(records(), ElementsAre(prefix() + "INFO: [kx-log:] before the stage",
                                       prefix() + "INFO: [kx-log:auth -> alice] hello there",
                                       prefix() + "ERROR: [kx-log:auth -> alice] refused"));
    EXPECT_THAT(conversation.errors, IsEmpty());
}

TEST_F(LogCollector, WithoutACollectorTheUserIsToldAndTheCallGoesOn)
{
    Conversation conversation;
    PamTransaction transaction("kx-log", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    const std::string unreachable = std::string("Unable to connect to a log server: ") + std::strerror(ENOENT);
    // Once when the logger is made, once more for each line it tries again.
    EXPECT_EQ(conversation.errors, std::vector<std::string>(4, unreachable));
    EXPECT_FALSE(fs::exists(kLog));
}

// The display manager's greeter runs in the locale it was started with;
// only "lightdm" takes the session's language settings for the prompts.
TEST_F(PamModule, LightdmPromptsFollowTheEnvironmentsLocale)
{
    bindtextdomain("kestrixsuite", KESTRIX_TEST_CATALOGUES);
    ::setenv("LOCPATH", KESTRIX_TEST_LOCPATH, 1);
    ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
    ::unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
    Conversation conversation{{"1111", "1111"}};
    {
        PamTransaction other("kx-pin", kUser, conversation);
        ASSERT_EQ(other.authenticate(), PAM_SUCCESS);
        PamTransaction lightdm("lightdm", kUser, conversation);
        ASSERT_EQ(lightdm.authenticate(), PAM_SUCCESS);
    }
    ::unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "C");
    EXPECT_THAT(conversation.secretPrompts, ElementsAre("PIN-code: ", "ПИН-код: "));
}

// The real module: nothing but the six entry points leaves it, and until
// their flows come the entry points but authenticate answer PAM_IGNORE,
// also to pamtester.
class RealModule : public PamModule {
protected:
    static KestrixTest::ShellResult pamtester(const std::string& operations)
    {
        return KestrixTest::pamtester("kx-real", kUser, operations, "");
    }
};

TEST_F(RealModule, ExportsOnlyTheSixEntryPoints)
{
    const auto symbols = KestrixTest::run({"nm", "-D", "--defined-only", kModule});
    ASSERT_EQ(symbols.status, 0) << symbols.output;
    std::vector<std::string> names;
    std::istringstream lines(symbols.output);
    for (std::string address, type, name; lines >> address >> type >> name;) {
        names.push_back(type + " " + name);
    }
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("T pam_sm_acct_mgmt", "T pam_sm_authenticate",
                                                       "T pam_sm_chauthtok", "T pam_sm_close_session",
                                                       "T pam_sm_open_session", "T pam_sm_setcred"));
}

// Without the suite's configuration the later entry points leave the
// decision to the stack, but a password change fails rather than pass.
TEST_F(RealModule, EveryEntryPointIsIgnoredAndNoCollectorIsReported)
{
    const auto change = pamtester("chauthtok");
    EXPECT_NE(change.status, 0) << change.output;
    EXPECT_THAT(change.output, HasSubstr("Authentication token manipulation error"));

    const auto result = pamtester("acct_mgmt open_session close_session");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("account management done"));
    EXPECT_THAT(result.output, HasSubstr("session has successfully been closed"));
    // One module object for the whole transaction: one report.
    const std::string unreachable = std::string("Unable to connect to a log server: ") + std::strerror(ENOENT);
    std::size_t reports = 0;
    for (auto at = result.output.find(unreachable); at != std::string::npos; at = result.output.find(unreachable, at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 1u) << result.output;

    const KestrixTest::LogCollector collector(KESTRIX_LOG_BINARY);
    ASSERT_TRUE(collector.ready()) << collector.errors();
    const auto quiet = pamtester("acct_mgmt");
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    EXPECT_THAT(quiet.output, Not(HasSubstr("log server")));
}

} // namespace
