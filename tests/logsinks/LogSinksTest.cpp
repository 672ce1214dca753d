// Runs inside the test sandbox: the sinks use the real log socket path.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "CaptureFd.h"
#include "Shell.h"
#include "UnixSocket.h"
#include "core/Constants.h"
#include "logsinks/CerrLogger.h"
#include "logsinks/GuiLogger.h"
#include "logsinks/LogServerLogger.h"
#include "logsinks/LoggerAggregator.h"

using namespace Kestrix;
using KestrixTest::CaptureFd;
using KestrixTest::RecordServer;
using ::testing::ElementsAre;

namespace {

// Drives the log sinks inside the test process and reads what they send through a RecordServer
// bound to the real socket path, or through a captured standard error. A LogServerLogger tries to
// connect as soon as it is built, so a test that expects no reports creates its server first.
// Reports gathers what the sink passes to its error callback, and prefix() builds the "name[pid]:
// " that starts an expected line. The fixture removes the socket directory before each test and
// resets the process-wide logger after it.
std::string prefix(const std::string& name) { return name + "[" + std::to_string(::getpid()) + "]: "; }

// The callback holds a pointer to this object, so it must outlive the sink and stay where it is;
// the tests declare it before the sink for that reason.
struct Reports {
    std::vector<std::string> lines;
    LogServerLogger::ErrorCallback callback()
    {
        return [this](const char* what, const std::string& error) { lines.push_back(what + error); };
    }
};

class LogSinks : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        // A socket file left by an earlier test would change the connect error: with the directory
        // gone it is ENOENT, as the test without a collector expects.
        std::filesystem::remove_all("/run/kestrix");
    }
    // setupGuiLogger() installs a logger for the whole process, which must not carry over into the
    // next test.
    void TearDown() override { resetLogger(); }
};

// Writes each call as tag, level letter and message into a vector shared between recorders, so the
// order across sinks can be seen: "2Ii" is sink 2, info, message "i". The error message "boom"
// throws instead and leaves no entry.
class Recorder : public Logger {
public:
    explicit Recorder(std::vector<std::string>& out, const char* tag) : out_(out), tag_(tag) {}
    void debug(const std::string& m) override { out_.push_back(tag_ + ("D" + m)); }
    void info(const std::string& m) override { out_.push_back(tag_ + ("I" + m)); }
    void error(const std::string& m) override
    {
        if (m == "boom") {
            throw std::runtime_error("sink failed");
        }
        out_.push_back(tag_ + ("E" + m));
    }

private:
    // Not owned: the vector must outlive the recorder, also after an aggregator has taken the
    // recorder over.
    std::vector<std::string>& out_;
    std::string tag_;
};

} // namespace

TEST_F(LogSinks, RecordsAreLinesWithANul)
{
    RecordServer server(kLogSocketPath);
    Reports reports;
    LogServerLogger sink("unit", reports.callback());
    sink.info("");
    // A CR LF pair becomes one space, not two, and a lone LF one space as well, so the record
    // stays on a single line.
    sink.logInfo("first\r\nsecond\nthird");
    sink.error("text ü");
    EXPECT_THAT(server.collect(3), ElementsAre(prefix("unit") + "INFO: ", prefix("unit") + "INFO: first second third",
                                               prefix("unit") + "ERROR: text ü"));
    EXPECT_TRUE(reports.lines.empty());
    // All three records went over the connection made by the constructor; a sink that connected
    // anew for each line would give a higher count.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(LogSinks, NoCollectorIsReportedAndLinesAreDropped)
{
    Reports reports;
    LogServerLogger sink("unit", reports.callback());
    // This report comes from the constructor, before any line is logged.
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_EQ(reports.lines[0], std::string("Unable to connect to a log server: ") + std::strerror(ENOENT));

    sink.info("lost"); // one more attempt, one more report
    EXPECT_EQ(reports.lines.size(), 2u);

    // A collector that starts later gets the next line only.
    RecordServer server(kLogSocketPath);
    sink.info("arrives");
    EXPECT_THAT(server.collect(1), ElementsAre(prefix("unit") + "INFO: arrives"));
    EXPECT_EQ(reports.lines.size(), 2u);
}

TEST_F(LogSinks, ReconnectsToARestartedCollector)
{
    Reports reports;
    auto first = std::make_unique<RecordServer>(kLogSocketPath);
    LogServerLogger sink("unit", reports.callback());
    sink.info("one");
    EXPECT_THAT(first->collect(1), ElementsAre(prefix("unit") + "INFO: one"));
    // The first server has to be destroyed before the second binds the same path. The sink is not
    // told; it has to notice the dead connection when it sends "two", connect again and deliver
    // that same line without a report.
    first.reset(); // the collector goes away, closing our connection

    RecordServer second(kLogSocketPath);
    sink.info("two");
    EXPECT_THAT(second.collect(1), ElementsAre(prefix("unit") + "INFO: two"));
    EXPECT_TRUE(reports.lines.empty());
}

TEST_F(LogSinks, ThreadsSendWholeRecords)
{
    RecordServer server(kLogSocketPath);
    Reports reports;
    LogServerLogger sink("unit", reports.callback());
    // Each thread fills its records with one letter, so bytes of two records mixed together would
    // match neither expected text. 2 × 50 records of about 3000 bytes make some 300 kB.
    const std::string a(3000, 'a');
    const std::string b(3000, 'b');
    std::thread ta([&] {
        for (int i = 0; i < 50; ++i) sink.info(a);
    });
    std::thread tb([&] {
        for (int i = 0; i < 50; ++i) sink.info(b);
    });
    // Read while they write: the socket buffer cannot hold it all.
    const auto records = server.collect(100);
    ta.join();
    tb.join();
    ASSERT_EQ(records.size(), 100u);
    for (const auto& record : records) {
        EXPECT_TRUE(record == prefix("unit") + "INFO: " + a || record == prefix("unit") + "INFO: " + b);
    }
}

// A signal that lands while a long line waits for room in the socket makes
// send return early with part of the record sent; the rest must follow.
TEST_F(LogSinks, AnInterruptedSendIsContinued)
{
    struct sigaction action{};
    // A real handler is needed, even an empty one: the default action would end the process, and
    // an ignored signal would not interrupt the send.
    action.sa_handler = [](int) {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, nullptr), 0); // no SA_RESTART
    RecordServer server(kLogSocketPath);
    Reports reports;
    LogServerLogger sink("unit", reports.callback());
    const std::string message(4 << 20, 'q'); // far more than the socket holds
    std::atomic<bool> done = false;
    std::thread writer([&] {
        sink.info(message);
        done = true;
    });
    // Up to 20 signals, 20 ms apart, go out before the server is asked to collect, so they land
    // while the 4 MiB send is still waiting for room.
    for (int i = 0; i < 20 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::pthread_kill(writer.native_handle(), SIGUSR1);
    }
    const auto got = server.collect(1, std::chrono::seconds(20));
    writer.join();
    ::signal(SIGUSR1, SIG_DFL);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], prefix("unit") + "INFO: " + message);
    EXPECT_TRUE(reports.lines.empty());
}

// A collector that takes no lines (here: one that never accepts nor reads)
// holds a line up for the send time-out once, then its lines are dropped at
// once for a while; the thread that logs is never held for good.
TEST_F(LogSinks, AStalledCollectorCostsOneTimeOut)
{
    // Held by pointer so that it can be destroyed while the writer thread is still running.
    auto server = std::make_unique<RecordServer>(kLogSocketPath);
    Reports reports;
    LogServerLogger sink("unit", reports.callback());
    // 40 lines of 64 KiB make 2.5 MiB, meant to fill the socket buffer long before the last line.
    const std::string line(64 << 10, 's');
    // Filled by the writer alone and read after the join, so it needs no lock.
    std::vector<std::chrono::steady_clock::duration> took;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) {
            const auto before = std::chrono::steady_clock::now();
            sink.info(line);
            took.push_back(std::chrono::steady_clock::now() - before);
        }
        done = true;
    });
    // Waits at most 100 × 100 ms, about ten seconds.
    for (int i = 0; i < 100 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Without a time-out the writer blocks for good; closing the collector
    // sets it free, so that the failure is reported and not hung on.
    const bool finished = done;
    server.reset();
    writer.join();
    ASSERT_TRUE(finished) << "a send blocked on the stalled collector";
    const auto longest = *std::max_element(took.begin(), took.end());
    EXPECT_GE(longest, LogServerLogger::kSendTimeout);
    // The upper bound catches a time-out that starts afresh within one line, for instance after a
    // partial send.
    EXPECT_LT(longest, 2 * LogServerLogger::kSendTimeout);
    EXPECT_EQ(std::count_if(took.begin(), took.end(),
                            [](auto duration) { return duration >= LogServerLogger::kSendTimeout; }),
              1);
    // One report stands for the whole outage: the lines dropped afterwards add none.
    EXPECT_THAT(reports.lines, ElementsAre(std::string("Unable to send to a log server: ") + std::strerror(ETIMEDOUT)));
}

TEST_F(LogSinks, ErrorPrinterColoursOnlyThePrefixOnATerminal)
{
    CaptureFd terminal(STDERR_FILENO, CaptureFd::Target::Terminal);
    printLogServerError("Unable to connect to a log server: ", "No such file or directory");
    EXPECT_EQ(terminal.finish(),
              "\x1b[0m\x1b[0;31mUnable to connect to a log server: \x1b[0m\x1b[0mNo such file or directory\n");

    CaptureFd file(STDERR_FILENO, CaptureFd::Target::File);
    printLogServerError("p: ", "e");
    EXPECT_EQ(file.finish(), "p: e\n");
}

TEST_F(LogSinks, CerrLoggerWritesPlainLines)
{
    CaptureFd terminal(STDERR_FILENO, CaptureFd::Target::Terminal);
    // Unlike printLogServerError(), this sink adds no colour codes even when standard error is a
    // terminal.
    CerrLogger("unit").error("x");
    EXPECT_EQ(terminal.finish(), prefix("unit") + "ERROR: x\n");
}

TEST_F(LogSinks, AggregatorFansOutInOrderAndStopsAtAFailingSink)
{
    std::vector<std::string> out;
    std::vector<std::unique_ptr<Logger>> sinks;
    sinks.push_back(std::make_unique<Recorder>(out, "1"));
    sinks.push_back(std::make_unique<Recorder>(out, "2"));
    // The aggregator takes ownership of the sinks and calls them in vector order.
    LoggerAggregator fanOut(std::move(sinks));
    fanOut.debug("d");
    fanOut.info("i");
    fanOut.error("e");
    EXPECT_THAT(out, ElementsAre("1Dd", "2Dd", "1Ii", "2Ii", "1Ee", "2Ee"));
    EXPECT_THROW(fanOut.error("boom"), std::runtime_error);
    // The same failing sink again: error() lets the exception through, logError() has to swallow
    // it.
    EXPECT_NO_THROW(fanOut.logError("boom"));
}

TEST_F(LogSinks, GuiLoggerReachesSocketAndStandardError)
{
    RecordServer server(kLogSocketPath);
    CaptureFd err(STDERR_FILENO, CaptureFd::Target::File);
    {
        std::string ident = "fly-dm-lockscreen";
        setupGuiLogger(ident, LOG_USER);
        // The caller's string is overwritten and then destroyed before the first line, so the
        // logger must have kept its own copy of the name.
        ident.assign("overwritten");
    }
    logger().logError("token\nremoved");
    EXPECT_EQ(err.finish(), prefix("fly-dm-lockscreen") + "ERROR: token removed\n");
    EXPECT_THAT(server.collect(1), ElementsAre(prefix("fly-dm-lockscreen") + "ERROR: token removed"));
}
