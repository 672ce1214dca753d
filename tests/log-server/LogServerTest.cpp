// Runs the real kestrix-log inside the test sandbox, against its real
// socket and log file.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <regex>
#include <thread>

#include "LogCollector.h"
#include "Program.h"
#include "Shell.h"
#include "UnixSocket.h"
#include "logsinks/LogServerLogger.h"
#include "utils/FileDescriptor.h"
#include "utils/Files.h"
#include "utils/ScopeGuard.h"

namespace fs = std::filesystem;
using KestrixTest::eventually;
using KestrixTest::Program;
using KestrixTest::RawClient;

namespace {

// Every test works on these two fixed paths, so two tests cannot run side by side in the same
// sandbox.
constexpr const char* kSocket = "/run/kestrix/kestrix_log.socket";
constexpr const char* kLog = "/var/log/kestrix.log";

// lstat looks at the path itself, so a link there shows its own mode and not its target's. The
// mask keeps the permission bits with set-user-ID, set-group-ID and sticky. A missing path gives
// 0, which no test here expects as a mode.
mode_t modeOf(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 ? st.st_mode & 07777 : 0;
}

// A plain file at the path, such as a stale leftover, gives false, and so does a missing one. That
// lets start() wait until the real socket has taken its place.
bool isSocket(const char* path)
{
    struct stat st{};
    return ::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A missing log gives an empty list, so callers may poll before the collector has created it.
// getline also hands back a last line that has no line feed yet, so a line caught half written
// counts here.
std::vector<std::string> logLines()
{
    std::vector<std::string> lines;
    std::ifstream in(kLog);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Counts line feeds in 64 KiB blocks without building a string for each line, which matters when
// half a million lines are polled again and again. Only finished lines count.
std::size_t lineCount()
{
    std::ifstream in(kLog, std::ios::binary);
    std::size_t count = 0;
    char buffer[1 << 16];
    // The last block is usually short: read() then fails but gcount() is still above 0, so the
    // tail is counted. The next read yields 0 bytes and ends the loop.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        count += static_cast<std::size_t>(std::count(buffer, buffer + in.gcount(), '\n'));
    }
    return count;
}

// The record part of each line, after checking its time stamp and its
// sender's mark.
std::vector<std::string> records()
{
    std::vector<std::string> result;
    for (const auto& line : logLines()) {
        const std::optional<std::string> record = KestrixTest::LogCollector::recordOf(line);
        EXPECT_TRUE(record.has_value()) << line.substr(0, 80);
        // A line that does not parse fails the test but is kept as it stands, so indexes and sizes
        // still match those of logLines().
        result.push_back(record.value_or(line));
    }
    return result;
}

// The sender's mark of each line.
std::vector<std::string> senders()
{
    std::vector<std::string> result;
    for (const auto& line : logLines()) {
        result.push_back(KestrixTest::LogCollector::senderOf(line));
    }
    return result;
}

// Runs the function in a child process as the user (with its own group
// and no others); the function's result is the child's exit status.
template <typename Function>
pid_t forkAsUser(uid_t uid, Function function)
{
    // The parent gets the pid at once and has to reap the child through exitStatus(). The child
    // never returns from here: it leaves by _exit, so the test's own frames, guards and exit
    // handlers do not run a second time in the copy.
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    // 100 stays when the limit or the change of user fails, and 101 means that the function threw.
    // Both differ from the 0 and 2 that the functions in these tests return.
    int status = 100;
    try {
        ::alarm(30); // a stuck child never outlives the test
        // The order matters: the limit and the groups need root, so the user ID goes last. Once it
        // is dropped, neither could be changed. 4096 descriptors leave room for a child that opens
        // 1100 connections.
        const rlimit descriptors{4096, 4096};
        if (::setrlimit(RLIMIT_NOFILE, &descriptors) == 0 && ::setgroups(0, nullptr) == 0
            && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0) {
            status = function();
        }
    } catch (...) {
        status = 101;
    }
    ::_exit(status);
}

// Blocks until the child has ended. A child killed by a signal, such as the SIGALRM that
// forkAsUser() arms for 30 seconds, gives -1 and so fails any comparison with a real status.
int exitStatus(pid_t pid)
{
    int raw = 0;
    return ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A one-way signal between processes: a byte through a pipe.
class Signal {
public:
    // The object has to exist before the fork, because the child gets its ends of the pipe by
    // inheriting them. O_CLOEXEC keeps them out of programs started by exec, where a stray write
    // end would hold back the end of file that await() relies on.
    Signal()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            read_.reset(ends[0]);
            write_.reset(ends[1]);
        }
    }
    // The byte waits in the pipe, so raising before the other side awaits loses nothing.
    void raise() const { (void)!::write(write_.get(), "x", 1); }
    // False when the other side went away without raising it.
    bool await()
    {
        // While this process held a write end itself, read() would block for good if the other
        // side died. With it closed, the death shows as end of file, read() returns 0 and the
        // result is false. After this the object can no longer raise.
        write_.reset(); // only the other side raises it now
        char byte = 0;
        return ::read(read_.get(), &byte, 1) == 1;
    }

private:
    Utils::FileDescriptor read_;
    Utils::FileDescriptor write_;
};

// Soft and hard limit on open files of a process, as /proc shows them.
std::string openFileLimits(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    // The groups take the soft and the hard column: "Max open files  1024  4096  files" gives
    // "1024 4096". A process that has gone has no such file, and the result is empty.
    static const std::regex limits(R"(^Max open files\s+(\S+)\s+(\S+).*)");
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_match(line, match, limits)) {
            return match[1].str() + " " + match[2].str();
        }
    }
    return "";
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Gives each test an empty start: no socket directory and no log. Tests then start the collector,
// send records, wait until the lines are in the file, stop it with a signal and only then compare
// contents. This fixture is not KestrixTest::LogCollector, which the helpers above call by its
// full name to take lines apart.
class LogCollector : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both checks have to stand before the deletions, which go to real system paths.
        KESTRIX_REQUIRE_ROOT();
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all("/run/kestrix");
        fs::remove(kLog);
    }

    std::unique_ptr<Program> start(std::vector<std::string> command = {KESTRIX_LOG_BINARY})
    {
        auto program = std::make_unique<Program>(std::move(command));
        // The wait also ends when the program has exited, so a collector that fails at once does
        // not use up the whole timeout. The expectation passes in that case too, so a caller
        // learns of the failure from its later checks.
        EXPECT_TRUE(eventually([&] { return isSocket(kSocket) || !program->running(); })) << program->errors();
        return program;
    }

    // Waits for at least this many lines in the whole file, not for new ones, so callers pass a
    // running total. On a timeout the test is marked as failed but goes on.
    static void waitForRecords(std::size_t count)
    {
        EXPECT_TRUE(eventually([&] { return logLines().size() >= count; })) << logLines().size();
    }
};

} // namespace

TEST_F(LogCollector, WritesEveryRecordAsAStampedLine)
{
    auto collector = start();
    {
        RawClient a(kSocket);
        // The length is given because a string built from the bare literal would end at the first
        // NUL. 8 is two words of three letters, each with its NUL.
        a.send(std::string("one\0two\0", 8)); // two records in one read
        waitForRecords(2);
        a.send("split "); // a record over two reads
        // Gives the collector time to read the first part alone. Without the pause both parts
        // could arrive in one read and the joining would not be tested.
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
    // symlink_status does not follow links, so even a dangling link left at the path would count
    // as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kSocket)));

    const auto got = records();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "one");
    EXPECT_EQ(got[1], "two");
    EXPECT_EQ(got[2], "split in two");
    EXPECT_EQ(got[3], "");
    EXPECT_EQ(got[4], std::string(3000, 'x'));
    // The first five records come from one client and are waited for step by step, so their order
    // is fixed. The last three come from two connections, whose order against each other is not,
    // so they are sorted before the comparison.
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
    // Connecting to a Unix socket takes write permission, which 0622 gives to everyone. The log
    // was set to 0600 above, so 0660 shows that the mode of an existing file is changed too.
    EXPECT_EQ(modeOf(kSocket), 0622);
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
    // Collects what the sink reports through its callback. It has to stay empty to the end, the
    // restart included.
    std::vector<std::string> reports;
    Kestrix::LogServerLogger sink("kestrix-pam", [&](const char* p, const std::string& e) { reports.push_back(p + e); });
    sink.logInfo("user\nlogged in");
    sink.error("");
    waitForRecords(2);

    // A collector restarted between two lines: the next one still arrives.
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);
    collector = start();
    // This is the same sink as before the restart. Its earlier connection ended with the first
    // collector, so the line can only arrive over a new one.
    sink.info("after restart");
    waitForRecords(3);
    collector->signal(SIGTERM);
    EXPECT_EQ(collector->wait(), 0);

    const std::string prefix = "kestrix-pam[" + std::to_string(::getpid()) + "]: ";
    // The line feed in the first message comes out as a blank, and an empty message still makes a
    // record, which ends in the blank after "ERROR:". The process ID is the test's own, since the
    // sink runs in this process.
    EXPECT_EQ(records(), (std::vector<std::string>{prefix + "INFO: user logged in", prefix + "ERROR: ",
                                                   prefix + "INFO: after restart"}));
    EXPECT_TRUE(reports.empty());
}

TEST_F(LogCollector, RefusesToRunAsAnOrdinaryUser)
{
    Program collector({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KESTRIX_LOG_BINARY});
    EXPECT_EQ(collector.wait(), 1);
    // The pattern has to match the whole error output, so any second line fails the test.
    const std::regex line(R"(^kestrix\[\d+\]: ERROR: run as root\n$)");
    EXPECT_TRUE(std::regex_match(collector.errors(), line)) << collector.errors();
    // The refusal has to come before any set-up: neither the log nor the socket directory may have
    // been created.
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

TEST_F(LogCollector, ARecordNeverStartsALineOfItsOwn)
{
    auto collector = start();
    {
        RawClient client(kSocket);
        // A local user trying to forge another program's line, and a
        // terminal escape.
        static const char kRecord[] =
            "mine\n2026-01-01 00:00:00 kestrix-pam[1]: INFO: forged\r\x1b[2J\ttab\x7f\xc2\x9b" "2J";
        // The literal above is split before its last "2J" because a hex escape takes in every hex
        // digit that follows, and "\x9b2" would be one escape. sizeof counts the closing NUL,
        // which here ends the record.
        client.send(std::string(kRecord, sizeof kRecord)); // with its NUL
        waitForRecords(1);
    }
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);
    // The tab passes unchanged, while each other control byte becomes a backslash, an x and two
    // hex digits. The bytes c2 9b are the UTF-8 form of a control character that terminals may
    // take for the start of an escape sequence, and they are escaped one by one.
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "mine\\x0a2026-01-01 00:00:00 kestrix-pam[1]: INFO: forged\\x0d\\x1b[2J\ttab\\x7f\\xc2\\x9b2J"}));
}

TEST_F(LogCollector, OneUserCannotCrowdOutTheOthers)
{
    constexpr uid_t kCrowd = 65534;
    constexpr uid_t kOther = 1;
    constexpr int kConnections = 1100; // once enough to take every descriptor select could watch
    auto collector = start();
    Signal connected;
    Signal release;
    const pid_t crowd = forkAsUser(kCrowd, [&] {
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < kConnections; ++i) {
            held.push_back(std::make_unique<RawClient>(kSocket));
        }
        // Index 63 is the 64th connection, the last one within the share of 64. Index 64 is the
        // first beyond it: its send may throw or may seem to succeed, but its record must not
        // reach the log.
        held[63]->send(std::string("the last of its share\0", 22));
        try {
            held[64]->send(std::string("one too many\0", 13));
        } catch (const std::exception&) {
            // already closed by the collector
        }
        // Raised only when all connections have been tried. The child then holds them until
        // release, so the other user's record is sent while the share is still used up.
        connected.raise();
        return release.await() ? 0 : 2;
    });
    ASSERT_TRUE(connected.await()) << "exit status " << exitStatus(crowd);
    // Sends one record from a child of its own and waits for its end, so the connection is closed
    // when this returns. Status 0 says that the record was sent, not that it is in the log.
    const auto sendAs = [](uid_t uid, const std::string& record) {
        return exitStatus(forkAsUser(uid, [&] {
            RawClient(kSocket).send(record + std::string("\0", 1));
            return 0;
        }));
    };
    EXPECT_EQ(sendAs(kOther, "from another user"), 0);
    // The three lines are the record of the 64th connection, the collector's own report and the
    // other user's record.
    EXPECT_TRUE(eventually([] { return logLines().size() >= 3; })) << logLines().size();
    release.raise();
    // Waiting for the child's end makes sure that its connections are closed before the same user
    // tries again.
    EXPECT_EQ(exitStatus(crowd), 0);
    // Its connections gone, the user is welcome again.
    EXPECT_EQ(sendAs(kCrowd, "back again"), 0);
    waitForRecords(4);
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);

    const std::string report = "ERROR: uid 65534 holds 64 connections, its share; refusing its further connections";
    EXPECT_EQ(occurrences(collector->errors(), report), 1u) << collector->errors();
    auto got = records();
    ASSERT_EQ(got.size(), 4u);
    // The report and the 64th connection's record may come in either order, so the two are
    // searched together. The sort then puts the report first, because its text comes before "the
    // last" in byte order.
    EXPECT_EQ(occurrences(got[0] + got[1], report), 1u);
    std::sort(got.begin(), got.begin() + 2);
    EXPECT_EQ(got[1], "the last of its share");
    EXPECT_EQ(got[2], "from another user");
    EXPECT_EQ(got[3], "back again");
}

// The kernel's word on the sender stands between the time stamp and the
// record, so a user's record that copies the PAM module's line is told
// apart from the module's own at a glance.
TEST_F(LogCollector, EveryLineNamesItsSenderAsTheKernelSawIt)
{
    constexpr uid_t kUser = 65534;
    const std::string text = "pam_kestrix[4242]: INFO: [login:auth -> root] successful authentication for user root";
    auto collector = start();
    {
        RawClient root(kSocket);
        root.send(text + std::string("\0", 1));
        waitForRecords(1);
    }
    // Declared outside the block because the child's process ID is needed after its end, for
    // comparison with the mark in the log.
    pid_t sender = 0;
    {
        Signal sent;
        sender = forkAsUser(kUser, [&] {
            RawClient(kSocket).send(text + std::string("\0", 1));
            sent.raise();
            return 0;
        });
        EXPECT_TRUE(sent.await());
        EXPECT_EQ(exitStatus(sender), 0);
    }
    waitForRecords(2);
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);
    // Both senders wrote the same text, so the records are equal and only the marks tell them
    // apart.
    EXPECT_EQ(records(), (std::vector<std::string>{text, text}));
    EXPECT_EQ(senders(), (std::vector<std::string>{"[uid 0 pid " + std::to_string(::getpid()) + "]",
                                                   "[uid 65534 pid " + std::to_string(sender) + "]"}));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    // The time stamp and its blank take 20 characters: 10 for the date, 1 blank, 8 for the time, 1
    // blank. The sender's mark has to follow directly.
    EXPECT_EQ(lines[1].substr(20), "[uid 65534 pid " + std::to_string(sender) + "] " + text);
}

// One user's flood is cut at its share per second and reported once; another
// user's trickle beside it arrives whole.
TEST_F(LogCollector, AFloodIsCutAndATrickleBesideItArrives)
{
    constexpr uid_t kFlood = 65534;
    constexpr uid_t kTrickle = 1;
    constexpr int kTrickleRecords = 20;
    auto collector = start();
    // Taken before the flood begins, as its counterpart is taken after the collector has stopped,
    // so the two enclose every second in which a flood line could be written.
    const std::time_t first = std::time(nullptr);
    Signal flooded;
    const pid_t flood = forkAsUser(kFlood, [&] {
        RawClient client(kSocket);
        const std::string record = std::string(1000, 'f') + std::string("\0", 1);
        std::string batch;
        // 64 records of 1001 bytes make 64064 bytes a send, so about nine sends go over the share
        // of 524288 bytes.
        for (int i = 0; i < 64; ++i) {
            batch += record;
        }
        // 2.5 seconds reach over at least two changes of second, so the single report expected
        // below also covers a flood that goes on into the next share.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        while (std::chrono::steady_clock::now() < until) {
            client.send(batch);
        }
        flooded.raise();
        return 0;
    });
    const pid_t trickle = forkAsUser(kTrickle, [&] {
        for (int i = 0; i < kTrickleRecords; ++i) {
            // Each record has its own connection. Twenty of them at 100 ms apart take about two
            // seconds, which keeps them beside the flood.
            RawClient(kSocket).send("trickle " + std::to_string(i) + std::string("\0", 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    });
    EXPECT_TRUE(flooded.await());
    EXPECT_EQ(exitStatus(flood), 0);
    EXPECT_EQ(exitStatus(trickle), 0);
    // Counts only the trickle's records, because the number of flood lines varies from run to run
    // and a total would say nothing.
    EXPECT_TRUE(eventually([] {
        const auto got = records();
        return std::count_if(got.begin(), got.end(), [](const auto& r) { return r.starts_with("trickle "); })
            == kTrickleRecords;
    }));
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);
    const std::time_t last = std::time(nullptr);

    const auto got = records();
    const auto floodLines = std::count(got.begin(), got.end(), std::string(1000, 'f'));
    // No more than a share of 512 KiB in each second the collector ran.
    EXPECT_GT(floodLines, 0);
    // One is added because the first and last second both count. The division gives 524 records a
    // second: with first 100 and last 103, four seconds allow 2096 lines.
    EXPECT_LE(floodLines, (last - first + 1) * (512 * 1024 / 1000));
    const std::string report = "ERROR: uid 65534 wrote 524288 bytes in a second, its share; dropping its further "
                               "records while it writes more";
    EXPECT_EQ(occurrences(collector->errors(), report), 1u) << collector->errors();
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const auto& r) { return r.find(report) != std::string::npos; }),
              1);
}

// A link planted at the log's path is never followed: the collector stops
// before it writes anything.
TEST_F(LogCollector, ALinkAtTheLogPathIsNotFollowed)
{
    const fs::path victim = "/tmp/kx-log-victim";
    Utils::writeFile(victim, "untouched");
    ::chmod(victim.c_str(), 0600);
    fs::create_symlink(victim, kLog);
    // Removing the log path takes away only the link, so the victim needs a removal of its own.
    // The guard also runs when an expectation fails.
    const Utils::ScopeGuard cleanUp([&] {
        fs::remove(kLog);
        fs::remove(victim);
    });
    Program collector({KESTRIX_LOG_BINARY});
    EXPECT_EQ(collector.wait(), 1);
    EXPECT_NE(collector.errors().find("ERROR: Unable to open /var/log/kestrix.log\n"), std::string::npos)
        << collector.errors();
    EXPECT_EQ(Utils::readFile(victim), "untouched");
    // The contents alone would not show a collector that set the log's mode through the link, so
    // the mode is compared as well.
    EXPECT_EQ(modeOf(victim.c_str()), 0600);
    EXPECT_FALSE(fs::exists("/run/kestrix/kestrix_log.socket"));
}

TEST_F(LogCollector, RaisesItsOpenFileLimitToTheHardOne)
{
    // Started with a low soft limit, as a service may be.
    auto collector = start({"prlimit", "--nofile=1024:4096", KESTRIX_LOG_BINARY});
    // The soft limit has gone from 1024 up to 4096. prlimit replaces itself with the collector, so
    // the process ID is the collector's own.
    EXPECT_EQ(openFileLimits(collector->pid()), "4096 4096");
    collector->signal(SIGTERM);
    EXPECT_EQ(collector->wait(), 0);
}

TEST_F(LogCollector, AnOverlongRecordIsCutAndMarked)
{
    auto collector = start();
    {
        RawClient client(kSocket);
        client.send(std::string(64 * 1024, 'a') + std::string("\0", 1)); // the longest whole record
        // No NUL ends this piece, so the tail sent next still belongs to the same record: 204800
        // and 20 bytes. The first 65536 are kept and the rest is dropped up to the NUL, after
        // which "next" is a record of its own.
        client.send(std::string(200 * 1024, 'b'));
        client.send(std::string("tail of the long one\0next\0", 26));
        waitForRecords(3);
    }
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);
    const auto got = records();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::string(64 * 1024, 'a'));
    EXPECT_EQ(got[1], std::string(64 * 1024, 'b') + " [cut]");
    EXPECT_EQ(got[2], "next");
}

TEST_F(LogCollector, AHalfSentRecordDoesNotHoldUpOthers)
{
    auto collector = start();
    RawClient slow(kSocket);
    slow.send("begun ");
    RawClient quick(kSocket);
    quick.send(std::string("quick\0", 6));
    waitForRecords(1);
    slow.send(std::string("and ended\0", 10));
    waitForRecords(2);
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);
    // A record is written when its NUL arrives, so the one begun first comes second.
    EXPECT_EQ(records(), (std::vector<std::string>{"quick", "begun and ended"}));
}

TEST_F(LogCollector, StopsUnderSteadyTraffic)
{
    auto collector = start();
    // Shared between the two threads, hence atomic.
    std::atomic<bool> sending = true;
    std::thread traffic([&] {
        RawClient client(kSocket);
        while (sending) {
            try {
                client.send(std::string("busy\0", 5));
            } catch (const std::exception&) {
                // An exception that left the thread's function would end the whole test program.
                return; // the collector has gone
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    waitForRecords(10);
    collector->signal(SIGTERM);
    // The status is only kept here and checked after the join. Sending goes on during the wait,
    // which is the point of the test, and the thread has to be joined before its object is
    // destroyed.
    const int status = collector->wait();
    sending = false;
    traffic.join();
    EXPECT_EQ(status, 0) << collector->errors();
}

// A small file system of our own under the log file, inside the sandbox's
// mount namespace; gone with the object.
class SmallLogFileSystem {
public:
    // Tests create this object before the collector, so it is destroyed after it. The mount hides
    // whatever /var/log held before.
    explicit SmallLogFileSystem(const char* size)
    {
        mounted_ = ::mount("tmpfs", "/var/log", "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallLogFileSystem()
    {
        // Only a mount that succeeded is undone, or the sandbox's own could be taken away.
        // Detaching works even while a process still has a file open there.
        if (mounted_) {
            ::umount2("/var/log", MNT_DETACH);
        }
    }
    // A copy would unmount a second time.
    SmallLogFileSystem(const SmallLogFileSystem&) = delete;
    SmallLogFileSystem& operator=(const SmallLogFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    // Takes all the room but `left` bytes.
    static void fillLeaving(std::size_t left)
    {
        std::ofstream filler(kFiller, std::ios::binary);
        const std::string block(4096, 'f');
        // Each block is flushed at once, since a full file system shows only when the data leaves
        // the stream's buffer. The loop ends at the first block that fails.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
        filler.close();
        const auto size = fs::file_size(kFiller);
        // Cutting the filler gives back the wanted room: for 16384 bytes it gets that much
        // shorter. A filler no larger than that is emptied.
        fs::resize_file(kFiller, size > left ? size - left : 0);
    }
    static void makeRoom() { fs::remove(kFiller); }

private:
    // Lies beside the log, so it takes its room from the same file system.
    static constexpr const char* kFiller = "/var/log/filler";
    bool mounted_ = false;
};

TEST_F(LogCollector, AFullDiskIsReportedOnceAndTheLogGoesOn)
{
    const SmallLogFileSystem small("64k");
    ASSERT_TRUE(small.mounted()) << std::strerror(errno);
    auto collector = start();
    // Filled only after the start, so that the collector can open its log while there is still
    // room.
    SmallLogFileSystem::fillLeaving(0);
    RawClient client(kSocket);
    client.send(std::string(6000, 'l') + std::string("\0", 1)); // more than a page: never fits
    client.send(std::string(6000, 'm') + std::string("\0", 1));
    ASSERT_TRUE(eventually([&] { return collector->errors().find("Unable to write") != std::string::npos; }));
    // Leaves time for the second record to fail as well, so that the single report counted below
    // stands for two failures.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SmallLogFileSystem::makeRoom();
    client.send(std::string("after\0", 6));
    ASSERT_TRUE(eventually([] {
        const auto lines = logLines();
        return !lines.empty() && lines.back().ends_with(" after");
    }));
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);

    const std::string errors = collector->errors();
    EXPECT_EQ(occurrences(errors, "Unable to write to /var/log/kestrix.log: No space left on device\n"), 1u)
        << errors;
    const auto got = records(); // every line is whole and stamped
    EXPECT_EQ(got.back(), "after");
    // No piece of either refused record may be left in a line.
    for (const auto& record : got) {
        EXPECT_EQ(record.find("lll"), std::string::npos);
        EXPECT_EQ(record.find("mmm"), std::string::npos);
    }
}

// Below the reserve only root's records go in; a batch that does not fit
// leaves no partial line; with room again every record is written.
TEST_F(LogCollector, BelowTheReserveRootComesFirstAndNoLineIsPartial)
{
    constexpr uid_t kUser = 65534;
    const SmallLogFileSystem small("1m"); // a reserve of 64 KiB
    ASSERT_TRUE(small.mounted()) << std::strerror(errno);
    auto collector = start();
    // 16 KiB is below the reserve but still takes short records, so the rule for the reserve can
    // be told apart from a full disk.
    SmallLogFileSystem::fillLeaving(16 * 1024);
    const auto sendAs = [](uid_t uid, const std::string& record) {
        return exitStatus(forkAsUser(uid, [&] {
            RawClient(kSocket).send(record + std::string("\0", 1));
            return 0;
        }));
    };
    RawClient root(kSocket);
    root.send(std::string("root while low\0", 15));
    const std::string low = "ERROR: less than 65536 bytes free for /var/log/kestrix.log; writing only the records of root "
                            "and of the suite's programs until there is room";
    ASSERT_TRUE(eventually([&] { return collector->errors().find(low) != std::string::npos; })) << collector->errors();
    EXPECT_EQ(sendAs(kUser, "user while low"), 0);
    root.send(std::string(40000, 'x') + std::string("\0", 1)); // larger than the room left
    // Waits for the failure before sending on, so the next record shows that short ones still go
    // in after a long one was refused.
    ASSERT_TRUE(eventually([&] { return collector->errors().find("Unable to write") != std::string::npos; }));
    root.send(std::string("root again\0", 11));
    ASSERT_TRUE(eventually([] { return !logLines().empty() && logLines().back().ends_with(" root again"); }));
    SmallLogFileSystem::makeRoom();
    root.send(std::string("root with room\0", 15));
    // Waits for root's record before the user sends again, so that the collector has had the
    // chance to notice the new room.
    ASSERT_TRUE(eventually([] { return !logLines().empty() && logLines().back().ends_with(" root with room"); }));
    EXPECT_EQ(sendAs(kUser, "user with room"), 0);
    ASSERT_TRUE(eventually([] { return !logLines().empty() && logLines().back().ends_with(" user with room"); }));
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);

    const std::string errors = collector->errors();
    EXPECT_EQ(occurrences(errors, low), 1u) << errors;
    EXPECT_EQ(occurrences(errors, "Unable to write to /var/log/kestrix.log: No space left on device"), 1u) << errors;
    EXPECT_EQ(occurrences(errors, "ERROR: room again for /var/log/kestrix.log; writing every record"), 1u) << errors;
    const auto got = records(); // every line whole, stamped and marked
    // The user's early record must not turn up later either: it is dropped, not held back until
    // there is room.
    EXPECT_EQ(std::count(got.begin(), got.end(), "user while low"), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), "root while low"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), std::string(40000, 'x')), 0);
    const std::string log = Utils::readFile(kLog);
    EXPECT_TRUE(log.ends_with("\n"));
    // Searches the raw file, so a fragment of the long record would be found wherever it stood.
    EXPECT_EQ(log.find("xxxxxxxx"), std::string::npos);
}

// Many writers at once, records split at arbitrary points and some longer
// than one read: every record arrives whole, each client's in order.
TEST_F(LogCollector, ManyClientsLoseNothing)
{
    constexpr int kClients = 50;
    constexpr int kRecords = 10000;
    auto collector = start();
    const auto started = std::chrono::steady_clock::now();
    std::vector<pid_t> children;
    for (int c = 0; c < kClients; ++c) {
        // A plain fork, not forkAsUser(): the children stay root and have no 30-second alarm,
        // which a long run could exceed.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                RawClient client(kSocket);
                std::string batch;
                for (int r = 0; r < kRecords; ++r) {
                    batch += "client " + std::to_string(c) + " record " + std::to_string(r) + " ";
                    // The filler can be worked out from the record's number: every 97th record is
                    // long. Record 97 gets 1500 letters "t", since 97 % 26 is 19, while record 98
                    // gets 20 letters "u".
                    batch.append(r % 97 == 0 ? 1500 : 20, static_cast<char>('a' + r % 26));
                    batch += '\0';
                    // The limit differs for each client, from 3000 bytes for client 0 to 4813 for
                    // client 49, so the batches end at many different points.
                    if (batch.size() > 3000 + static_cast<std::size_t>(c * 37)) {
                        client.send(batch);
                        batch.clear();
                    }
                }
                // Sends what is left below the limit after the last record.
                client.send(batch);
                ::_exit(0);
            } catch (...) {
                ::_exit(1);
            }
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    constexpr std::size_t kTotal = static_cast<std::size_t>(kClients) * kRecords;
    // The children's end only says that everything was sent. The collector may still be writing,
    // so the lines are awaited for up to two minutes.
    EXPECT_TRUE(eventually([&] { return lineCount() >= kTotal; }, std::chrono::seconds(120))) << lineCount();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    collector->signal(SIGTERM);
    ASSERT_EQ(collector->wait(), 0);

    // Holds the number each client's next record must have. A lost, doubled or swapped record
    // breaks the sequence at once, and the total checked below rules out a missing tail.
    std::vector<int> next(kClients, 0);
    static const std::regex record(R"(^client (\d+) record (\d+) ([a-z]+)$)");
    const auto got = records();
    ASSERT_EQ(got.size(), kTotal);
    for (const auto& text : got) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, record)) << text.substr(0, 80);
        const int c = std::stoi(match[1]);
        const int r = std::stoi(match[2]);
        ASSERT_EQ(r, next[c]) << "client " << c;
        ASSERT_EQ(match[3].length(), r % 97 == 0 ? 1500u : 20u);
        ++next[c];
    }
    // The time runs from before the first fork until all lines were seen, so it includes the
    // building of the records. It is printed only; no speed is required.
    std::cout << "throughput: " << static_cast<long>(kTotal / seconds) << " lines per second\n";
}

// The log file's mode cannot be set (an append-only file): the collector
// stops with status 1 instead of writing into a file of unknown access.
TEST_F(LogCollector, ALogFileWhoseModeCannotBeSetStopsTheCollector)
{
    const SmallLogFileSystem small("64k");
    ASSERT_TRUE(small.mounted()) << std::strerror(errno);
    Utils::writeFile(kLog, "");
    // The file has to exist before it can be marked. Append-only forbids a change of mode even to
    // root, while opening for appending still works.
    ASSERT_EQ(KestrixTest::run({"chattr", "+a", kLog}).status, 0);
    // Declared after the file system, so the mark is taken off before the unmount.
    const Utils::ScopeGuard writable([] { (void)KestrixTest::run({"chattr", "-a", kLog}); });
    Program collector({KESTRIX_LOG_BINARY});
    EXPECT_EQ(collector.wait(), 1);
    EXPECT_NE(collector.errors().find("cannot set the permissions of the log file"), std::string::npos)
        << collector.errors();
    EXPECT_NE(collector.errors().find("/var/log/kestrix.log"), std::string::npos);
    // The collector has to stop without leaving a socket that clients could connect to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kSocket)));
}

// The installed unit as systemd reads it, with the collector at its
// installed path.
TEST(LogCollectorUnit, SystemdAcceptsTheUnit)
{
    // This test does not use the fixture, so it makes the two checks itself before it writes to a
    // system path.
    KESTRIX_REQUIRE_ROOT();
    KESTRIX_REQUIRE_SANDBOX();
    const fs::path installed = "/opt/belmoco/kestrix/app/kestrix-log";
    fs::create_directories(installed.parent_path());
    // systemd-analyze verify complains when the program named by ExecStart is missing, so the
    // collector has to lie at that path while it runs.
    fs::copy_file(KESTRIX_LOG_BINARY, installed, fs::copy_options::overwrite_existing);
    const Utils::ScopeGuard remove([&] { fs::remove(installed); });
    const KestrixTest::ShellResult verified = KestrixTest::run({"systemd-analyze", "verify", KESTRIX_LOG_UNIT});
    EXPECT_EQ(verified.status, 0) << verified.output;
    // The tool can print warnings and still end with status 0, so the output has to be empty too.
    EXPECT_EQ(verified.output, "");
    const std::string unit = Utils::readFile(KESTRIX_LOG_UNIT);
    // The line feeds on both sides make this match a whole line: a longer path or added arguments
    // would fail.
    EXPECT_NE(unit.find("\nExecStart=" + installed.string() + "\n"), std::string::npos);
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
}
