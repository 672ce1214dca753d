// Runs the real kestrix-log inside the test sandbox, against its real
// socket and log file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "Program.h"
#include "Shell.h"
#include "UnixSocket.h"
#include "logsinks/LogServerLogger.h"
#include "utils/Files.h"

namespace fs = std::filesystem;
using KestrixTest::eventually;
using KestrixTest::Program;
using KestrixTest::RawClient;

namespace {

// Runs the collector binary as a child process and judges it from outside, by its socket, log
// file, exit status and error output. The fixture clears the socket directory and the log before
// each test; start() then waits for the socket. Clients send records that end in a NUL, and
// waitForRecords() polls the log file before the next step, because a finished send does not tell
// that the line is written. After the collector has exited, records() strips the time stamps for
// comparison.
constexpr const char* kSocket = "/run/kestrix/kestrix_log.socket";
constexpr const char* kLog = "/var/log/kestrix.log";

// Uses lstat, so a link is judged itself and not its target. A missing path gives 0, which matches
// none of the modes expected below.
mode_t modeOf(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// False for a regular file at the path, which is how a stale file is told from a listening
// collector's socket.
bool isSocket(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A log that does not exist yet gives an empty list, so this can be polled before the first
// record.
std::vector<std::string> logLines()
{
    std::vector<std::string> lines;
    std::ifstream in(kLog);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The record part of each line, after checking the time stamp.
std::vector<std::string> records()
{
    // The group may be empty: a stamp followed by one space is a valid line with the record "".
    static const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
    std::vector<std::string> result;
    for (const auto& line : logLines()) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
        result.push_back(match[1]);
    }
    return result;
}

class LogCollector : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both checks come before the removals, which act on fixed system paths.
        KESTRIX_REQUIRE_ROOT();
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all("/run/kestrix");
        fs::remove(kLog);
    }

    std::unique_ptr<Program> start()
    {
        auto program = std::make_unique<Program>(std::vector<std::string>{KESTRIX_LOG_BINARY});
        // The wait ends on an early exit too, so a failed start does not use up the whole time. A
        // test that depends on the socket has to check for it.
        EXPECT_TRUE(eventually([&] { return isSocket(kSocket) || !program->running(); })) << program->errors();
        return program;
    }

    static void waitForRecords(std::size_t count)
    {
        // The count covers all lines in the file, earlier ones included, not just those sent since
        // the last wait.
        EXPECT_TRUE(eventually([&] { return logLines().size() >= count; })) << logLines().size();
    }
};

} // namespace

TEST_F(LogCollector, WritesEveryRecordAsAStampedLine)
{
    auto collector = start();
    {
        RawClient a(kSocket);
        // The length is given because the text contains NULs: 3 + 1 + 3 + 1 = 8 bytes. Without it
        // the string would end at "one".
        a.send(std::string("one\0two\0", 8)); // two records in one read
        waitForRecords(2);
        a.send("split "); // a record over two reads
        // The pause gives the collector time to read the first half alone; sent back to back, both
        // halves could arrive in one read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        a.send(std::string("in two\0", 7));
        waitForRecords(3);
        a.send(std::string("\0", 1)); // a lone NUL: an empty record
        waitForRecords(4);
        const std::string longRecord(3000, 'x'); // longer than one read
        a.send(longRecord + std::string("\0", 1));
        waitForRecords(5);
        a.send("never finished"); // the client goes away mid-record
    }
    {
        // Data from one client while another connects: nothing is lost.
        RawClient b(kSocket);
        b.send(std::string("from b\0", 7));
        RawClient c(kSocket);
        c.send(std::string("from c\0", 7));
        b.send(std::string("b again\0", 8));
        waitForRecords(8);
    }
    collector->signal(SIGTERM);
    EXPECT_EQ(collector->wait(), 0) << collector->errors();
    EXPECT_FALSE(fs::exists(fs::symlink_status(kSocket)));

    const auto got = records();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "one");
    EXPECT_EQ(got[1], "two");
    EXPECT_EQ(got[2], "split in two");
    EXPECT_EQ(got[3], "");
    EXPECT_EQ(got[4], std::string(3000, 'x'));
    // The first five came from one client with waits between them, so their order is fixed. The
    // last three come from two connections, whose order is open, so they are compared sorted.
    std::vector<std::string> last(got.begin() + 5, got.end());
    std::sort(last.begin(), last.end());
    EXPECT_EQ(last, (std::vector<std::string>{"b again", "from b", "from c"}));
    EXPECT_EQ(std::find(got.begin(), got.end(), "never finished"), got.end());
    EXPECT_EQ(collector->errors(), "");
}

TEST_F(LogCollector, PermissionsStaleSocketAndEarlierLines)
{
    Utils::writeFile(kLog, "2024-01-01 00:00:00 earlier\n");
    ::chmod(kLog, 0600);
    Utils::writeFile(kSocket, "stale"); // left by a crash
    auto collector = start();
    ASSERT_TRUE(isSocket(kSocket)) << collector->errors();
    EXPECT_EQ(modeOf(kSocket), 0622);
    // The file existed with 0600, so the mode must be set on an existing log too, not just on
    // creation.
    EXPECT_EQ(modeOf(kLog), 0660);
    {
        RawClient client(kSocket);
        client.send(std::string("later\0", 6));
        waitForRecords(2);
    }
    collector->signal(SIGINT);
    EXPECT_EQ(collector->wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kSocket)));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2024-01-01 00:00:00 earlier");
}

TEST_F(LogCollector, TheLogSocketSinkIsAClient)
{
    auto collector = start();
    std::vector<std::string> reports;
    Kestrix::LogServerLogger sink("kestrix-pam", [&](const char* p, const std::string& e) { reports.push_back(p + e); });
    sink.logInfo("user\nlogged in");
    sink.error("");
    waitForRecords(2);

    // A collector restarted between two lines: the next one still arrives.
    collector->signal(SIGTERM);
    // The old process must be gone before start(), whose wait would otherwise be satisfied by the
    // old socket.
    ASSERT_EQ(collector->wait(), 0);
    collector = start();
    sink.info("after restart");
    waitForRecords(3);
    collector->signal(SIGTERM);
    EXPECT_EQ(collector->wait(), 0);

    // The sink runs inside the test process, so the lines carry the test's process id, not the
    // collector's.
    const std::string prefix = "kestrix-pam[" + std::to_string(::getpid()) + "]: ";
    EXPECT_EQ(records(), (std::vector<std::string>{prefix + "INFO: user logged in", prefix + "ERROR: ",
                                                   prefix + "INFO: after restart"}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(LogCollector, RefusesToRunAsAnOrdinaryUser)
{
    Program collector({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KESTRIX_LOG_BINARY});
    EXPECT_EQ(collector.wait(), 1);
    const std::regex line(R"(^kestrix\[\d+\]: ERROR: run as root\n$)");
    EXPECT_TRUE(std::regex_match(collector.errors(), line)) << collector.errors();
    // SetUp() removed both paths, so their absence shows that the refusal comes before anything is
    // created.
    EXPECT_FALSE(fs::exists(kLog));
    EXPECT_FALSE(fs::exists("/run/kestrix"));
}

TEST_F(LogCollector, SetUpFailureIsLoggedToTheFile)
{
    // A directory where the socket directory must be makes the set-up fail
    // after the logger is installed: the error reaches the log file.
    Utils::writeFile("/run/kestrix", "not a directory");
    Program collector({KESTRIX_LOG_BINARY});
    EXPECT_EQ(collector.wait(), 1);
    const auto got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("kestrix-log["), std::string::npos);
    EXPECT_NE(got[0].find("]: ERROR: "), std::string::npos);
    EXPECT_NE(collector.errors().find("ERROR: "), std::string::npos);
}
