// SRV lookups with the real dig against dnsmasq on 127.0.0.1 in a private
// network namespace (a stub dig answers where that cannot start), plus a
// recording stub that shows how the name reaches dig.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PrivateNetwork.h"
#include "Shell.h"
#include "TempDir.h"
#include "utils/Dns.h"

namespace {

namespace fs = std::filesystem;

// The stream must be closed before the script is started, as Linux refuses to execute a file that
// is open for writing. The temporary sees to that.
void writeExecutable(const fs::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One name server for the whole program: dnsmasq when it can run here,
// else a stub dig with the same records.
class DnsServer : public ::testing::Environment {
public:
    // Outside the sandbox nothing is set up, and the tests skip themselves. Otherwise the network
    // namespace comes first, because the server has to start inside it; the stub steps in if
    // either of the two fails.
    void SetUp() override
    {
        if (!KestrixTest::insideSandbox()) {
            return;
        }
        stubs_ = stubsDirectory_.emplace().path();
        if (KestrixTest::enterPrivateNetwork()) {
            // The last number is the priority: kdc1 with 0 goes before kdc2 with 10. The stub
            // below has to give the same names, ports and priorities, since the same tests run
            // against both.
            dns_.emplace(std::vector<KestrixTest::SrvRecord>{
                {"_ldap._tcp.kestrix.test", "dc1.kestrix.test", 389, 0},
                {"_kerberos._tcp.kestrix.test", "kdc1.kestrix.test", 88, 0},
                {"_kerberos._tcp.kestrix.test", "kdc2.kestrix.test", 88, 10},
            });
            realServer_ = dns_->running();
        }
        if (!realServer_) {
            // The name is the fourth argument, after -t, SRV and +short. A name that matches no
            // branch prints nothing and ends with 0, like an empty answer from dig.
            writeExecutable(stubs_ / "dig", "#!/bin/sh\n"
                                            "case \"$4\" in\n"
                                            "_ldap._tcp.kestrix.test) echo '0 100 389 dc1.kestrix.test.' ;;\n"
                                            "_kerberos._tcp.kestrix.test) echo '0 100 88 kdc1.kestrix.test.';"
                                            " echo '10 100 88 kdc2.kestrix.test.' ;;\n"
                                            "esac\n");
            prependToPath(stubs_);
        }
    }

    // Stops the server and removes the directory while the program is still running normally,
    // instead of leaving both to its static destructors.
    void TearDown() override
    {
        dns_.reset();
        if (!stubs_.empty()) {
            stubsDirectory_.reset();
        }
    }

    // In front of the other entries, so that a stub named dig is found before the real one.
    static void prependToPath(const fs::path& directory)
    {
        const char* path = std::getenv("PATH");
        ::setenv("PATH", (directory.string() + ":" + (path != nullptr ? path : "")).c_str(), 1);
    }

    static bool realServer() { return realServer_; }

private:
    std::optional<KestrixTest::PrivateDns> dns_;
    std::optional<KestrixTest::TempDir> stubsDirectory_;
    fs::path stubs_;
    // Static because the tests have no pointer to the environment object. It stays false until
    // SetUp has seen the server run.
    static inline bool realServer_ = false;
};

// The variable exists for its initializer, which registers the environment before main starts.
// googletest owns the object and deletes it.
[[maybe_unused]] const auto* const kServer = ::testing::AddGlobalTestEnvironment(new DnsServer);

class SrvLookup : public ::testing::Test {
protected:
    void SetUp() override { KESTRIX_REQUIRE_SANDBOX(); }
};

TEST_F(SrvLookup, OneRecordGivesItsTargetWithoutTheDot)
{
    // With +short the target comes as "dc1.kestrix.test.", with the dot of a full name at its end.
    EXPECT_EQ(Utils::resolveSrvTarget("_ldap._tcp.kestrix.test"), "dc1.kestrix.test");
}

TEST_F(SrvLookup, TwoRecordsGiveTwoLinesInTheOrderOfTheirPriorities)
{
    // dnsmasq may answer in either order.
    EXPECT_EQ(Utils::resolveSrvTarget("_kerberos._tcp.kestrix.test"), "kdc1.kestrix.test\nkdc2.kestrix.test");
}

TEST_F(SrvLookup, AnUnknownNameGivesNothing)
{
    EXPECT_EQ(Utils::resolveSrvTarget("_ldap._tcp.nowhere.kestrix.test"), "");
}

TEST_F(SrvLookup, AnUnreachableServerGivesNothingOfDigsMessage)
{
    if (!DnsServer::realServer()) {
        GTEST_SKIP() << "needs the private network namespace";
    }
    // The resolver file serves the whole program, so it is put back right after the lookup and
    // before the check, whatever the outcome.
    const std::string resolver = contentOf("/etc/resolv.conf");
    // Nothing answers at 127.0.0.2. One attempt of one second keeps the wait short.
    std::ofstream("/etc/resolv.conf") << "nameserver 127.0.0.2\noptions timeout:1 attempts:1\n";
    const std::string targets = Utils::resolveSrvTarget("_ldap._tcp.kestrix.test");
    std::ofstream("/etc/resolv.conf") << resolver;
    EXPECT_EQ(targets, "");
}

// dig then prints ";; communications error to 127.0.0.2#53: ..." before the
// second server's answer, and still ends with 0.
TEST_F(SrvLookup, ADeadFirstServerLeavesOnlyTheSecondOnesRecords)
{
    if (!DnsServer::realServer()) {
        GTEST_SKIP() << "needs the private network namespace";
    }
    const std::string resolver = contentOf("/etc/resolv.conf");
    std::ofstream("/etc/resolv.conf") << "nameserver 127.0.0.2\nnameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    const std::string targets = Utils::resolveSrvTarget("_ldap._tcp.kestrix.test");
    std::ofstream("/etc/resolv.conf") << resolver;
    EXPECT_EQ(targets, "dc1.kestrix.test");
}

// Puts a recording dig in front of whichever one DnsServer chose, for the length of one test.
class SrvLookupArguments : public SrvLookup {
protected:
    void SetUp() override
    {
        SrvLookup::SetUp();
        // A skip in the base class returns only from the base SetUp, so this one has to look for
        // it and stop too.
        if (IsSkipped()) {
            return;
        }
        stubs_ = stubsDirectory_.emplace().path();
        savedPath_ = std::getenv("PATH");
        // Records its arguments one per line, then answers like dig.
        writeExecutable(stubs_ / "dig", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                            (stubs_ / "arguments").string() +
                                            "\necho \"${KESTRIX_DIG_ANSWER:-}\"\nexit \"${KESTRIX_DIG_STATUS:-0}\"\n");
        DnsServer::prependToPath(stubs_);
    }

    void TearDown() override
    {
        // TearDown runs after a skipped SetUp as well. Then no path was saved, and restoring it
        // would empty PATH for the rest of the program.
        if (!stubs_.empty()) {
            ::setenv("PATH", savedPath_.c_str(), 1);
            ::unsetenv("KESTRIX_DIG_ANSWER");
            ::unsetenv("KESTRIX_DIG_STATUS");
            stubsDirectory_.reset();
        }
    }

    std::string recordedArguments() const { return contentOf(stubs_ / "arguments"); }

    std::optional<KestrixTest::TempDir> stubsDirectory_;
    fs::path stubs_;

private:
    std::string savedPath_;
};

TEST_F(SrvLookupArguments, TheNameReachesDigAsOneUnchangedArgument)
{
    // A shell would split the name at the blank, trip over the quotes and run both substitutions.
    // The touch would leave the marker file as evidence.
    const std::string name = "_ldap._tcp.a b'\"$(touch " + (stubs_ / "marker").string() + ");`id`";
    Utils::resolveSrvTarget(name);
    // The exact list also fixes the order of the options, on which the stub in DnsServer relies
    // when it takes the fourth argument as the name.
    EXPECT_EQ(recordedArguments(), "-t\nSRV\n+short\n" + name + "\n");
    EXPECT_FALSE(fs::exists(stubs_ / "marker"));
}

TEST_F(SrvLookupArguments, AFailingDigGivesNothing)
{
    ::setenv("KESTRIX_DIG_ANSWER", ";; connection timed out; no servers could be reached", 1);
    ::setenv("KESTRIX_DIG_STATUS", "9", 1);
    // The stub prints its answer and then ends with 9, so there is output to ignore.
    EXPECT_EQ(Utils::resolveSrvTarget("_ldap._tcp.kestrix.test"), "");
}

TEST_F(SrvLookupArguments, OnlyWellFormedRecordsCountInTheOrderOfPriorityAndWeight)
{
    struct Case {
        const char* answer;
        const char* targets;
    };
    // Lines are dropped for too few or too many fields ("0 100", "a b."), a port that is no
    // number, a malformed host name, a number above 65535 such as 70000, or the bare dot as
    // target. In the last case priority 10 goes before 20, and within 10 the weight 50 before 5,
    // giving first, second, third.
    const Case cases[] = {
        {";; communications error to 10.0.0.1#53: timed out\n0 100 88 kdc1.kestrix.test.", "kdc1.kestrix.test"},
        {";; communications error to 10.0.0.1#53: timed out", ""},
        {"alias.kestrix.test.\n0 100\n0 100 389 dc1.kestrix.test.\n0 100 389 a b.\n0 100 x dc2.kestrix.test.",
         "dc1.kestrix.test"},
        {"0 100 389 bad_-.\n0 100 389 -bad.kestrix.test.\n0 100 389 bad/slash.\n0 70000 389 big.kestrix.test.\n"
         "0 0 0 .",
         ""},
        {"20 5 389 third.kestrix.test.\n10 5 389 second.kestrix.test.\n10 50 389 first.kestrix.test.",
         "first.kestrix.test\nsecond.kestrix.test\nthird.kestrix.test"},
    };
    // The status variable stays unset here, so the stub ends with 0 and the answer's text alone
    // decides.
    for (const Case& testCase : cases) {
        ::setenv("KESTRIX_DIG_ANSWER", testCase.answer, 1);
        EXPECT_EQ(Utils::resolveSrvTarget("_ldap._tcp.kestrix.test"), testCase.targets) << testCase.answer;
    }
}

} // namespace
