// Runs inside the test sandbox: it writes the real /etc/kestrix.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "FileModes.h"
#include "Shell.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "core/KestrixException.h"
#include "utils/Files.h"

using namespace Kestrix;
namespace fs = std::filesystem;
using KestrixTest::currentUmask;
using KestrixTest::modeOf;

namespace {

class GlobalConfigFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the removal below, which deletes the real configuration directory.
        KESTRIX_REQUIRE_SANDBOX();
        // Every test starts without configuration and without a CA bundle, whatever the test
        // before it left behind.
        fs::remove_all(kConfigDir);
    }

    // Writes the JSON as given and goes round GlobalConfig::save(), so a test can set up the
    // record without save() also writing or removing the bundle.
    static void writeConfig(const std::string& json)
    {
        Utils::writeFile(kGlobalConfigPath, kGeneratedFileBannerSlashes + json);
    }

    // A self-signed CA made by the openssl command, independent of our code.
    static std::string makeCaCertificate()
    {
        // The PEM text is the only thing wanted on standard output: the private key is thrown
        // away, and so are openssl's progress messages.
        const auto result = KestrixTest::shell(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null "
            "-subj /CN=Test-CA -days 2 -addext basicConstraints=critical,CA:TRUE 2>/dev/null");
        // An EXPECT, because a function that returns a value cannot hold an ASSERT; a failed
        // command is recorded and its output still returned.
        EXPECT_EQ(result.status, 0);
        return result.output;
    }
};

} // namespace

TEST_F(GlobalConfigFiles, WrittenByteForByte)
{
    GlobalConfig config;
    // The leading zeros show that the id is kept as text and not as numbers.
    config.hostId = "007-450-999-123";
    config.systemGui = true;
    config.domainType = DomainType::AldPro;
    config.originalGreeter = "фли-дм";
    config.originalAuthselectProfile = "sssd";
    // save() creates the file with mode 0444 and must leave the process's umask as it found it,
    // since files written later depend on it.
    const mode_t maskBefore = currentUmask();
    config.save();
    EXPECT_EQ(currentUmask(), maskBefore);
    // Fixes the whole layout: members in alphabetical order, an indent of four blanks and no line
    // end after the closing brace.
    EXPECT_EQ(Utils::readFile(kGlobalConfigPath), kGeneratedFileBannerSlashes +
              "{\n"
              "    \"domain_type\": \"aldpro\",\n"
              "    \"host_id\": \"007-450-999-123\",\n"
              "    \"original_authselect_profile\": \"sssd\",\n"
              "    \"original_greeter\": \"фли-дм\",\n"
              "    \"system_gui\": true\n"
              "}");
    EXPECT_EQ(modeOf(kGlobalConfigPath), 0444);
    // No certificates were set, so no bundle may appear, not even an empty one.
    EXPECT_FALSE(fs::exists(kCaCertificatesPath));

    const GlobalConfig read = GlobalConfig::load();
    EXPECT_EQ(read.hostId, config.hostId);
    EXPECT_TRUE(read.systemGui);
    EXPECT_EQ(read.domainType, DomainType::AldPro);
    EXPECT_EQ(read.originalGreeter, config.originalGreeter);
    EXPECT_EQ(read.originalAuthselectProfile, config.originalAuthselectProfile);
    EXPECT_EQ(read.caCertificates, "");
}

TEST_F(GlobalConfigFiles, FreshRecordWritesTwoMembersAndOverwritesReadOnlyFile)
{
    GlobalConfig().save();
    GlobalConfig().save(); // over the read-only file
    // Of the five members, those that are empty or unset are left out. The host id and the GUI
    // flag are written in any case, even as "" and false.
    EXPECT_EQ(Utils::readFile(kGlobalConfigPath),
              kGeneratedFileBannerSlashes + "{\n    \"host_id\": \"\",\n    \"system_gui\": false\n}");
    EXPECT_EQ(modeOf(kGlobalConfigPath), 0444);
}

TEST_F(GlobalConfigFiles, CaBundleFollowsTheRecord)
{
    const std::string ca = makeCaCertificate();
    ASSERT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
    GlobalConfig config;
    config.domainType = DomainType::Ipa;
    config.caCertificates = ca;
    config.save();
    EXPECT_EQ(Utils::readFile(kCaCertificatesPath), ca);
    EXPECT_EQ(modeOf(kCaCertificatesPath), 0444);
    // The JSON holds no certificates; load() fills the field from the bundle file beside it.
    EXPECT_EQ(GlobalConfig::load().caCertificates, ca);

    // Without a domain type too the bundle is read, and a save after a
    // change of another field keeps it.
    config.domainType = DomainType::None;
    config.caCertificates.clear();
    // Writes the record alone through toJson(), since save() would remove the bundle now that the
    // certificates are cleared.
    Utils::writeFile(kGlobalConfigPath, kGeneratedFileBannerSlashes + config.toJson());
    GlobalConfig loaded = GlobalConfig::load();
    EXPECT_EQ(loaded.caCertificates, ca);
    // Changes an unrelated field, so that the save has something to write and the bundle has to
    // survive because load() read it.
    loaded.systemGui = !loaded.systemGui;
    loaded.save();
    EXPECT_EQ(Utils::readFile(kCaCertificatesPath), ca);

    // Saving without certificates removes the bundle.
    config.save();
    EXPECT_FALSE(fs::exists(kCaCertificatesPath));
}

// A bundle that is there but cannot be read is an error naming the file,
// never "none": a load, change and save would otherwise remove it.
TEST_F(GlobalConfigFiles, ABundleThatCannotBeReadIsAnErrorAndStays)
{
    writeConfig(R"({"domain_type": "ad"})");
    const std::string prefix = std::string("Couldn't read the CA certificates file ") + kCaCertificatesPath + ": ";
    // An empty file is treated like one with wrong content: if it counted as "no certificates",
    // the error would go unnoticed.
    for (const std::string& content : {std::string("not a certificate"), std::string()}) {
        Utils::writeFile(kCaCertificatesPath, content);
        try {
            GlobalConfig::load();
            FAIL() << "no exception for: " << content;
        } catch (const GlobalConfigError& e) {
            // rfind with position 0 looks at the start only, so this asks whether the message
            // begins with the prefix; the cause after it is left open.
            EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        }
        EXPECT_EQ(Utils::readFile(kCaCertificatesPath), content);
    }
    fs::remove(kCaCertificatesPath);
    // A directory in the bundle's place exists but cannot be read as a file, so it must be an
    // error too and not count as missing.
    fs::create_directories(kCaCertificatesPath);
    EXPECT_THROW(GlobalConfig::load(), GlobalConfigError);
    fs::remove(kCaCertificatesPath);
}

// A DER certificate is taken as the PEM text of the same certificate.
TEST_F(GlobalConfigFiles, ADerBundleIsReadAsItsCertificate)
{
    writeConfig(R"({"domain_type": "ad"})");
    const std::string ca = makeCaCertificate();
    Utils::writeFile("/tmp/kx-ca.pem", ca);
    // The DER form goes straight to the bundle's path, while the PEM text is kept in a variable to
    // compare with.
    ASSERT_EQ(KestrixTest::shell(std::string("openssl x509 -in /tmp/kx-ca.pem -outform DER -out ") +
                                 kCaCertificatesPath).status,
              0);
    // Equality with openssl's own PEM text requires the same line breaks as well as the same
    // certificate.
    EXPECT_EQ(GlobalConfig::load().caCertificates, ca);
    fs::remove("/tmp/kx-ca.pem");
}

TEST_F(GlobalConfigFiles, CaPathThatIsNotARegularFileIsLeftAlone)
{
    fs::create_directories(kCaCertificatesPath);
    // A save without certificates normally removes the bundle; here the path is a directory, which
    // must be neither removed nor reported as an error.
    GlobalConfig().save();
    EXPECT_TRUE(fs::is_directory(kCaCertificatesPath));
}

TEST_F(GlobalConfigFiles, FailedWriteRestoresTheMaskAndLeavesTheBundle)
{
    const std::string ca = makeCaCertificate();
    Utils::writeFile(kCaCertificatesPath, ca);
    fs::remove_all(kConfigDir);
    fs::create_directories(kGlobalConfigPath); // a directory where the file goes
    // With an entry inside, the directory cannot be removed by a plain remove or replaced by a
    // rename, so the write has to fail.
    fs::create_directories(std::string(kGlobalConfigPath) + "/keep");
    Utils::writeFile(kCaCertificatesPath, ca);
    const mode_t maskBefore = currentUmask();
    // This record has no certificates, so a save that went through would remove the bundle. That
    // it is still there below shows that the bundle is not touched before the record is written.
    EXPECT_ANY_THROW(GlobalConfig().save());
    EXPECT_EQ(currentUmask(), maskBefore);
    EXPECT_EQ(Utils::readFile(kCaCertificatesPath), ca);
}

TEST_F(GlobalConfigFiles, MissingFile)
{
    EXPECT_FALSE(GlobalConfig::exists());
    try {
        GlobalConfig::load();
        FAIL();
    } catch (const GlobalConfigError&) {
        FAIL() << "wrong class";
    } catch (const KestrixException& e) {
        EXPECT_STREQ(e.what(), "Can't find kestrix configuration file");
    }
}

TEST_F(GlobalConfigFiles, UnreadableFileReportsTheReader)
{
    writeConfig("{}");
    ::chmod(kGlobalConfigPath, 0);
    if (KestrixTest::isRoot()) {
        // root reads anything; make the path unreadable another way
        fs::remove(kGlobalConfigPath);
        fs::create_directory(kGlobalConfigPath);
    }
    EXPECT_ANY_THROW(GlobalConfig::load());
}

TEST(GlobalConfigParse, DefaultsOfAnEmptyObject)
{
    const GlobalConfig config = GlobalConfig::parse(kGeneratedFileBannerSlashes + "{}");
    EXPECT_EQ(config.hostId, "");
    // A missing member means true, whereas a freshly constructed record saves false. Because of
    // this difference save() must always write the flag.
    EXPECT_TRUE(config.systemGui);
    EXPECT_EQ(config.domainType, DomainType::None);
    EXPECT_EQ(config.originalGreeter, "");
    EXPECT_EQ(config.originalAuthselectProfile, "");
}

TEST(GlobalConfigParse, EveryDomainTypeAndUnknownMembers)
{
    const std::pair<const char*, DomainType> names[] = {
        {"ipa", DomainType::Ipa},       {"aldpro", DomainType::AldPro}, {"ad", DomainType::Ad},
        {"samba", DomainType::Samba},   {"rosadd", DomainType::RosAdd}, {"redadm", DomainType::RedAdm},
        {"none", DomainType::None},
    };
    for (const auto& [name, type] : names) {
        // Each text starts with a block comment and holds a member nobody knows: the parser must
        // accept the one and skip the other, so that files with additional members still load.
        const auto config = GlobalConfig::parse(std::string(R"(/* block */ {"domain_type": ")") + name
                                                + R"(", "future_key": [1, 2]})");
        EXPECT_EQ(config.domainType, type) << name;
        // Checks the way back too, so the names read and the names written cannot drift apart.
        EXPECT_EQ(domainTypeName(type), name);
    }
    // A number without a name must throw and not yield some text that would end up in the file.
    EXPECT_THROW(domainTypeName(static_cast<DomainType>(7)), std::out_of_range);
}

TEST(GlobalConfigParse, ErrorsNameTheCause)
{
    struct Case {
        const char* json;
        const char* expectedMessage; // null: only the prefix is fixed
    };
    const Case cases[] = {
        {R"({"domain_type": "IPA"})", "Couldn't parse the kestrix configuration file: Incorrect domain type"},
        {R"({"system_gui": "true"})", nullptr},
        {R"({"host_id": 5})", nullptr},
        {R"([1, 2])", nullptr},
        {R"({"host_id": )", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        try {
            GlobalConfig::parse(c.json);
            ADD_FAILURE() << c.json;
        } catch (const GlobalConfigError& e) {
            const std::string message = e.what();
            if (c.expectedMessage != nullptr) {
                EXPECT_EQ(message, c.expectedMessage);
            } else {
                EXPECT_EQ(message.rfind("Couldn't parse the kestrix configuration file: ", 0), 0u) << message;
                // The prefix has 47 characters, so a message longer than 48 must carry at least
                // two characters of cause after it.
                EXPECT_GT(message.size(), 48u) << c.json;
            }
        }
    }
    EXPECT_THROW(parseDomainType("Ipa"), KestrixException);
}
