/*
 * Checks logging on two levels: the formatting and line clean-up of logger objects used directly,
 * and the one logger shared by the whole process, reached through logger(), setLogger() and
 * resetLogger(). The direct tests use small recording or throwing subclasses and touch no shared
 * state. Tests that use the shared logger run on the LoggerReset fixture, so the default is back
 * in place before the next test, whatever the body installed.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include "CaptureFd.h"
#include "core/Logger.h"

using namespace Kestrix;
using KestrixTest::CaptureFd;

namespace {

// The letter prefix records which level method was reached, so one list shows both the level
// chosen by logInfo or logError and the text after its clean-up.
class RecordingLogger : public Logger {
public:
    explicit RecordingLogger(int* destroyed = nullptr) : destroyed_(destroyed) {}
    ~RecordingLogger() override
    {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    void debug(const std::string& m) override { lines.push_back("D:" + m); }
    void info(const std::string& m) override { lines.push_back("I:" + m); }
    void error(const std::string& m) override { lines.push_back("E:" + m); }

    std::vector<std::string> lines;

private:
    // Not owned, and may be null. The counter has to outlive the logger, because the destructor
    // writes through it.
    int* destroyed_;
};

class ThrowingLogger : public Logger {
public:
    void debug(const std::string&) override { throw std::runtime_error("sink broken"); }
    void info(const std::string&) override { throw std::runtime_error("sink broken"); }
    // An int rather than a std::exception, so logError passes its test only if it stops exceptions
    // of unrelated types too.
    void error(const std::string&) override { throw 1; }
};

class LineLogger : public StandardLogger {
public:
    LineLogger() : StandardLogger("unit") {}
    std::vector<std::string> lines;

protected:
    void write(const std::string& line) override { lines.push_back(line); }
};

std::string pidText() { return std::to_string(::getpid()); }

struct LoggerReset : ::testing::Test {
    // Runs after the test body, also when an assertion has ended it early.
    ~LoggerReset() override { resetLogger(); }
};

} // namespace

TEST_F(LoggerReset, DefaultLoggerWritesTheBareLineWhenRedirected)
{
    CaptureFd capture(STDERR_FILENO, CaptureFd::Target::File);
    logger().error("Token removed");
    EXPECT_EQ(capture.finish(), "kestrix[" + pidText() + "]: ERROR: Token removed\n");
}

TEST_F(LoggerReset, DefaultLoggerColoursOnATerminal)
{
    CaptureFd capture(STDERR_FILENO, CaptureFd::Target::Terminal);
    logger().logError("x");
    EXPECT_EQ(capture.finish(), "\x1b[0m\x1b[0;31mkestrix[" + pidText() + "]: ERROR: x\x1b[0m\x1b[0m\n");
}

TEST(StandardLogger, FormatsEachLevel)
{
    LineLogger log;
    log.debug("a\nb");
    log.info("");
    log.error("c");
    const std::string prefix = "unit[" + pidText() + "]: ";
    // write() receives the finished line without a trailing newline. The level methods keep a line
    // break inside the message, and an empty message still leaves "INFO: " with its space.
    EXPECT_THAT(log.lines, ::testing::ElementsAre(prefix + "DEBUG: a\nb", prefix + "INFO: ", prefix + "ERROR: c"));
}

TEST(Logger, LogInfoAndLogErrorNormaliseLineBreaks)
{
    RecordingLogger log;
    log.logInfo("first\r\nsecond\nthird");
    log.logError("a\r\rb\tc\n");
    log.logInfo("");
    log.info("raw\r\n");
    // A carriage return is dropped and a newline becomes one space, so "a\r\rb\tc\n" turns into
    // "ab\tc " while the tab stays. Calling info() directly skips this clean-up.
    EXPECT_THAT(log.lines, ::testing::ElementsAre("I:first second third", "E:ab\tc ", "I:", "I:raw\r\n"));
}

TEST(Logger, LogInfoAndLogErrorSwallowSinkFailures)
{
    ThrowingLogger log;
    EXPECT_NO_THROW(log.logInfo("x"));
    EXPECT_NO_THROW(log.logError("x"));
}

TEST_F(LoggerReset, InstallingReplacesAndDestroysThePreviousLogger)
{
    int firstDestroyed = 0;
    int secondDestroyed = 0;
    auto first = std::make_unique<RecordingLogger>(&firstDestroyed);
    // setLogger takes ownership, so this raw pointer is kept for comparing addresses afterwards.
    auto* firstRaw = first.get();
    setLogger(std::move(first));
    EXPECT_EQ(&logger(), firstRaw);

    auto second = std::make_unique<RecordingLogger>(&secondDestroyed);
    auto* secondRaw = second.get();
    setLogger(std::move(second));
    EXPECT_EQ(firstDestroyed, 1);
    EXPECT_EQ(&logger(), secondRaw);
    logger().logInfo("hello");
    EXPECT_THAT(secondRaw->lines, ::testing::ElementsAre("I:hello"));

    resetLogger();
    EXPECT_EQ(secondDestroyed, 1);
    EXPECT_NE(&logger(), secondRaw);
    EXPECT_NO_THROW(resetLogger());
}
