// The lock screen's PAM driver over a fixture program at the helper's
// path that prints chosen lines and ends as told: the lines' signals, the
// answers on the helper's input, the outcome by exit status (closed on
// every failure), abort and destruction mid-conversation, a broken pipe,
// the output descriptor, and one helper per attempt.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "DriverSignals.h"
#include "LockPamSandbox.h"
#include "RecordingLogger.h"
#include "Program.h"
#include "TempDir.h"
#include "lock-screen/PamManagerLocker.h"

namespace {

using namespace KestrixTest;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Long enough for a wrongly started second helper to have shown itself.
constexpr auto kSettle = std::chrono::milliseconds(500);

std::string prompt(const std::string& text) { return "print {\"PROMPT\":\"" + text + "\"}"; }

class PamManagerLockerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        installAsLockPam(KESTRIX_LOCKPAM_FIXTURE);
        scriptPath_ = dir_.path() / "script";
        recordPath_ = dir_.path() / "record";
        ::setenv("KESTRIX_LOCKPAM_FIXTURE_SCRIPT", scriptPath_.c_str(), 1);
        ::setenv("KESTRIX_LOCKPAM_FIXTURE_RECORD", recordPath_.c_str(), 1);
        logLines_ = RecordingLogger::install();
        driver_ = std::make_unique<Managers::PamManagerLocker>();
        emitted_ = std::make_unique<DriverSignals>(*driver_);
    }

    void script(const std::vector<std::string>& commands)
    {
        std::string text;
        for (const auto& command : commands) {
            text += command + "\n";
        }
        writeText(scriptPath_, text);
    }

    // What the fixture saw, one entry a line.
    std::vector<std::string> record() const
    {
        std::vector<std::string> lines;
        std::ifstream in(recordPath_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::size_t starts() const
    {
        const auto lines = record();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("start", 0) == 0; }));
    }

    bool seenCount(std::size_t count)
    {
        return eventually([&] { return emitted_->seen().size() >= count; }, std::chrono::seconds(10));
    }
    bool recorded(const std::string& entry)
    {
        return eventually([&] { return std::ranges::count(record(), entry) > 0; }, std::chrono::seconds(10));
    }

    TempDir dir_;
    std::filesystem::path scriptPath_;
    std::filesystem::path recordPath_;
    std::shared_ptr<RecordedLines> logLines_;
    // Declared before the driver, whose worker may still emit into it until
    // the driver is gone.
    std::unique_ptr<DriverSignals> emitted_;
    std::unique_ptr<Managers::PamManagerLocker> driver_;
};

TEST_F(PamManagerLockerTest, PromptBecomesARequestAndTheAnswerOneLine)
{
    script({prompt("Password: "), "read", prompt("PIN: "), "read", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    driver_->answer(Utils::SecureString("s3cret \xd0\xb4"));
    ASSERT_TRUE(seenCount(2));
    // The empty answer reaches the helper as an empty line.
    driver_->answer(Utils::SecureString());
    ASSERT_TRUE(seenCount(3));
    EXPECT_THAT(emitted_->seen(), ElementsAre("request 'Password: '", "request 'PIN: '", "success"));
    EXPECT_THAT(record(), ElementsAre(StartsWith("start "), "answer s3cret \xd0\xb4", "answer "));
}

struct OutcomeCase {
    std::string name;
    std::vector<std::string> script;
    std::string signal;
};

std::ostream& operator<<(std::ostream& out, const OutcomeCase& testCase) { return out << testCase.name; }

class Outcome : public PamManagerLockerTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Only a helper that exits with 0 unlocks; whatever else ends it fails.
TEST_P(Outcome, ExitStatusDecidesAndEveryFailureIsClosed)
{
    script(GetParam().script);
    if (GetParam().name == "HelperMissing") {
        std::filesystem::remove(Kestrix::kLockPamPath);
    }
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    std::this_thread::sleep_for(kSettle);
    EXPECT_THAT(emitted_->seen(), ElementsAre(GetParam().signal));
    // Idle again: the next attempt starts the next helper.
    driver_->startAuth();
    EXPECT_TRUE(seenCount(2));
}

INSTANTIATE_TEST_SUITE_P(
    Driver, Outcome,
    ::testing::Values(OutcomeCase{"StatusZero", {"exit 0"}, "success"},
                      OutcomeCase{"StatusOne", {"exit 1"}, "failed"},
                      OutcomeCase{"Status255", {"exit 255"}, "failed"},
                      OutcomeCase{"EmptyLineThenZero", {"print ", "sleep 1", "exit 0"}, "success"},
                      OutcomeCase{"EmptyLineThenNonZero", {"print ", "exit 3"}, "failed"},
                      OutcomeCase{"Killed", {"kill"}, "failed"},
                      OutcomeCase{"Crashed", {"crash"}, "failed"},
                      OutcomeCase{"HelperMissing", {"exit 0"}, "failed"}),
    [](const auto& testCase) { return testCase.param.name; });

// The helper's reason for failing reaches the log, in one record; a
// success or an abandoned attempt logs nothing.
TEST_F(PamManagerLockerTest, TheHelpersReasonForFailingIsLogged)
{
    script({"complain Authentication failure", "complain \x1b[2Jsecond line", "exit 255"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    EXPECT_THAT(logLines_->snapshot(),
                Contains(HasSubstr("kestrix-lockpam ended with status 255: Authentication failure; [2Jsecond line")));

    script({"complain all fine", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(2));
    script({prompt("Password: "), "read", "complain interrupted", "exit 1"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(3));
    driver_->abortAuth();
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(logLines_->countContaining("kestrix-lockpam"), 1u);
}

// Each answer goes into the conversation it names, and only while that
// one runs; an answer of an ended one is dropped.
TEST_F(PamManagerLockerTest, AnAnswerGoesOnlyIntoItsOwnConversation)
{
    std::vector<std::uint64_t> started;
    std::mutex startedMutex;
    QObject::connect(driver_.get(), &Managers::PamManager::conversationStarted, driver_.get(),
                     [&](quint64 id) {
                         const std::lock_guard lock(startedMutex);
                         started.push_back(id);
                     },
                     Qt::DirectConnection);
    script({"exit 1"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    script({prompt("login: "), "read", prompt("Password: "), "read", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(2));
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    {
        const std::lock_guard lock(startedMutex);
        ASSERT_EQ(started.size(), 2u);
        first = started[0];
        second = started[1];
    }
    EXPECT_NE(first, second);
    driver_->answerIn(first, Utils::SecureString("late secret"));
    driver_->answerIn(second, Utils::SecureString("alice"));
    ASSERT_TRUE(seenCount(3));
    driver_->answerIn(second, Utils::SecureString("s3cret"));
    ASSERT_TRUE(seenCount(4));
    EXPECT_THAT(record(), ElementsAre(StartsWith("start "), StartsWith("start "), "answer alice", "answer s3cret"));
    EXPECT_EQ(emitted_->seen().back(), "success");
}

// A line feed would split the answer into two; the conversation fails
// even when the helper would go on to succeed.
TEST_F(PamManagerLockerTest, AnAnswerHoldingALineFeedIsRefusedAndFails)
{
    script({prompt("login: "), "read", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    driver_->answer(Utils::SecureString("alice\nroot"));
    ASSERT_TRUE(seenCount(2));
    EXPECT_EQ(emitted_->seen().back(), "failed");
    for (const std::string& entry : record()) {
        EXPECT_THAT(entry, Not(HasSubstr("alice")));
    }
    EXPECT_EQ(logLines_->countContaining("An answer holding a line feed was refused"), 1u);
}

struct LineCase {
    std::string name;
    std::string line;
    std::vector<std::string> expected;
    // Part of the error line logged; none when empty.
    std::string logged;
};

std::ostream& operator<<(std::ostream& out, const LineCase& testCase) { return out << testCase.name; }

class Lines : public PamManagerLockerTest, public ::testing::WithParamInterface<LineCase> {};

// The fixture exits with 0 after each line: a line the driver cannot take
// must fail the attempt all the same.
TEST_P(Lines, ItemsInKeyOrderAndAnythingElseFails)
{
    script({"print " + GetParam().line, "print {\"MSG\":\"after\"}", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(GetParam().expected.size()));
    std::this_thread::sleep_for(kSettle);
    EXPECT_THAT(emitted_->seen(), ElementsAreArray(GetParam().expected));
    if (GetParam().logged.empty()) {
        EXPECT_THAT(logLines_->snapshot(), IsEmpty());
    } else {
        EXPECT_THAT(logLines_->snapshot(),
                    ElementsAre(HasSubstr("ERROR: Unexpected termination of conversation: " + GetParam().logged)));
    }
}

const std::string kUnknown = "Unknown response";

INSTANTIATE_TEST_SUITE_P(
    Driver, Lines,
    ::testing::Values(
        LineCase{"Message", R"({"MSG":"Insert the token"})", {"message 'Insert the token'", "message 'after'", "success"}, ""},
        LineCase{"Error", R"({"ERR":"Wrong PIN"})", {"error 'Wrong PIN'", "message 'after'", "success"}, ""},
        LineCase{"Utf8", "{\"MSG\":\"\xd0\x9f\xd0\xb8\xd0\xbd\"}", {"message '\xd0\x9f\xd0\xb8\xd0\xbd'", "message 'after'", "success"}, ""},
        LineCase{"ThreeKeysInKeyOrder",
                 R"({"PROMPT":"p","MSG":"m","ERR":"e"})",
                 {"error 'e'", "message 'm'", "request 'p'", "message 'after'", "success"},
                 ""},
        LineCase{"TwoKeys", R"({"PROMPT":"p","ERR":"e"})", {"error 'e'", "request 'p'", "message 'after'", "success"}, ""},
        LineCase{"Null", "null", {"message 'after'", "success"}, ""},
        LineCase{"Array", R"(["MSG","x"])", {"failed"}, kUnknown},
        LineCase{"Number", "42", {"failed"}, kUnknown},
        LineCase{"String", R"("MSG")", {"failed"}, kUnknown},
        LineCase{"OtherKey", R"({"INFO":"x"})", {"failed"}, kUnknown},
        LineCase{"KnownKeyBeforeOtherKey", R"({"ERR":"e","ZZZ":"x"})", {"error 'e'", "failed"}, kUnknown},
        LineCase{"NotAString", R"({"MSG":5})", {"failed"}, "[json.exception.type_error.302] type must be string, but is number"},
        LineCase{"NotJson", "Password:", {"failed"}, "[json.exception.parse_error.101] parse error"}),
    [](const auto& testCase) { return testCase.param.name; });

TEST_F(PamManagerLockerTest, StartAuthTwiceStartsOneHelper)
{
    script({prompt("Password: "), "read", "exit 0"});
    driver_->startAuth();
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(starts(), 1u);
    driver_->answer(Utils::SecureString("pw"));
    ASSERT_TRUE(seenCount(2));
    EXPECT_EQ(starts(), 1u);
}

// Abandoning a waiting prompt, by abort or by refusing a secret change.
class Abandon : public PamManagerLockerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Abandon, InterruptsTheHelperEmitsNothingAndLeavesTheDriverIdle)
{
    script({prompt("Password: "), "read", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    if (GetParam()) {
        driver_->abortAuth();
    } else {
        driver_->rejectAuthTokChange();
    }
    ASSERT_TRUE(recorded("interrupted"));
    std::this_thread::sleep_for(kSettle);
    EXPECT_THAT(emitted_->seen(), ElementsAre("request 'Password: '"));
    EXPECT_EQ(starts(), 1u);

    // Idle, not stuck: the next attempt runs in full.
    driver_->startAuth();
    ASSERT_TRUE(seenCount(2));
    driver_->answer(Utils::SecureString("pw"));
    ASSERT_TRUE(seenCount(3));
    EXPECT_THAT(emitted_->seen(), ElementsAre("request 'Password: '", "request 'Password: '", "success"));
}

INSTANTIATE_TEST_SUITE_P(Driver, Abandon, ::testing::Values(true, false),
                         [](const auto& testCase) { return testCase.param ? "AbortAuth" : "RejectAuthTokChange"; });

// A helper whose PAM step does not heed SIGINT (the account step of a
// slow directory) and then succeeds: the abandoned attempt reports
// nothing and unlocks nothing, whenever its exit 0 comes.
class LateSuccess : public PamManagerLockerTest {
protected:
    void SetUp() override
    {
        PamManagerLockerTest::SetUp();
        driver_.reset();
        driver_ = std::make_unique<Managers::PamManagerLocker>([this] { ++unlocks_; });
        emitted_ = std::make_unique<DriverSignals>(*driver_);
    }

    std::atomic<int> unlocks_{0};
};

TEST_F(LateSuccess, AnExitZeroAfterTheAbortIsNeverTakenForAnUnlock)
{
    script({"hold-interrupt", prompt("Password: "), "read", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    driver_->abortAuth();
    ASSERT_TRUE(recorded("interrupted"));
    std::this_thread::sleep_for(kSettle);
    driver_->finishLogin();
    EXPECT_THAT(emitted_->seen(), ElementsAre("request 'Password: '"));
    EXPECT_EQ(unlocks_.load(), 0);
}

// Killed at the end of the grace, not waited for: the next attempt runs
// long before the stuck one would have ended, and the driver goes down
// without waiting for it either.
TEST_F(LateSuccess, AHelperThatIgnoresTheInterruptIsKilled)
{
    script({"hold-interrupt", prompt("Password: "), "read", "sleep 60", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    driver_->abortAuth();
    ASSERT_TRUE(recorded("interrupted"));
    script({prompt("Password: "), "read", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(2));
    EXPECT_THAT(emitted_->seen(), ElementsAre("request 'Password: '", "request 'Password: '"));
    EXPECT_EQ(starts(), 2u);
    driver_->answer(Utils::SecureString("pw"));
    ASSERT_TRUE(seenCount(3));
    driver_->finishLogin();
    EXPECT_EQ(unlocks_.load(), 1);

    script({"hold-interrupt", prompt("Password: "), "read", "sleep 60", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(4));
    const auto start = std::chrono::steady_clock::now();
    driver_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(emitted_->seen().size(), 4u);
}

TEST_F(PamManagerLockerTest, AbortAndAnswerWithoutAHelperChangeNothing)
{
    script({"exit 0"});
    driver_->abortAuth();
    driver_->answer(Utils::SecureString("dropped"));
    std::this_thread::sleep_for(kSettle);
    EXPECT_THAT(emitted_->seen(), IsEmpty());
    EXPECT_THAT(record(), IsEmpty());
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    EXPECT_THAT(emitted_->seen(), ElementsAre("success"));
}

TEST_F(PamManagerLockerTest, AnswerToAHelperThatStoppedReadingDoesNotEndTheProcess)
{
    script({"close-input", prompt("Password: "), "sleep 30"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    // The pipe has no reader: a SIGPIPE would end this test program.
    driver_->answer(Utils::SecureString("pw"));
    driver_->answer(Utils::SecureString("pw"));
    driver_->abortAuth();
    ASSERT_TRUE(recorded("interrupted"));
    EXPECT_THAT(emitted_->seen(), ElementsAre("request 'Password: '"));
}

// The helper at its path, or what a link there leads to, made changeable
// by someone other than root.
struct TrustCase {
    std::string name;
    std::function<void()> spoil;
    std::string reason;
};

std::ostream& operator<<(std::ostream& out, const TrustCase& testCase) { return out << testCase.name; }

const std::filesystem::path kHelperDirectory = std::filesystem::path(Kestrix::kLockPamPath).parent_path();
constexpr uid_t kSomeUser = 4242;
const std::filesystem::path kElsewhere = "/var/lib/kestrix-test/helper";

// The helper's place, and the place a link may lead to, as installed.
void restoreHelperPlaces()
{
    for (std::filesystem::path directory = kHelperDirectory; directory != "/"; directory = directory.parent_path()) {
        ::chown(directory.c_str(), 0, 0);
        ::chmod(directory.c_str(), 0755);
    }
    std::filesystem::remove_all(Kestrix::kLockPamPath);
    installAsLockPam(KESTRIX_LOCKPAM_FIXTURE);
    std::filesystem::remove_all(kElsewhere.parent_path());
}

void linkTo(const std::filesystem::path& target)
{
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(KESTRIX_LOCKPAM_FIXTURE, target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), 0755);
    std::filesystem::remove(Kestrix::kLockPamPath);
    std::filesystem::create_symlink(target, Kestrix::kLockPamPath);
}

class UntrustedHelper : public PamManagerLockerTest, public ::testing::WithParamInterface<TrustCase> {
protected:
    void TearDown() override { restoreHelperPlaces(); }
};

// A helper that exits 0 with any answer would unlock for anybody who can
// put it there: it is never run, the attempt fails, and the log says why.
TEST_P(UntrustedHelper, IsRefusedLoggedAndDoesNotUnlock)
{
    script({"exit 0"});
    GetParam().spoil();
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    std::this_thread::sleep_for(kSettle);
    EXPECT_THAT(emitted_->seen(), ElementsAre("failed"));
    EXPECT_EQ(starts(), 0u);
    EXPECT_THAT(logLines_->snapshot(),
                ElementsAre(AllOf(HasSubstr("ERROR: Unexpected termination of conversation: '"
                                            + std::string(Kestrix::kLockPamPath) + "' is refused: "),
                                  HasSubstr(GetParam().reason))));

    restoreHelperPlaces();
    driver_->startAuth();
    ASSERT_TRUE(seenCount(2));
    EXPECT_EQ(emitted_->seen().back(), "success");
}

INSTANTIATE_TEST_SUITE_P(
    Driver, UntrustedHelper,
    ::testing::Values(
        TrustCase{"OwnedByAUser", [] { ::chown(Kestrix::kLockPamPath, kSomeUser, 0); },
                  "' is owned by uid 4242, not by root"},
        TrustCase{"GroupWritable", [] { ::chmod(Kestrix::kLockPamPath, 0775); }, "' is writable by others than root"},
        TrustCase{"WorldWritable", [] { ::chmod(Kestrix::kLockPamPath, 0757); }, "' is writable by others than root"},
        TrustCase{"InAWorldWritableDirectory",
                  [] { ::chmod(kHelperDirectory.parent_path().c_str(), 0777); },
                  "'" + kHelperDirectory.parent_path().string() + "' is writable by others than root"},
        TrustCase{"InAUsersDirectory", [] { ::chown(kHelperDirectory.c_str(), kSomeUser, 0); },
                  "'" + kHelperDirectory.string() + "' is owned by uid 4242"},
        TrustCase{"ALinkToAUsersFile",
                  [] {
                      linkTo(kElsewhere);
                      ::chown(kElsewhere.c_str(), kSomeUser, 0);
                  },
                  "'" + kElsewhere.string() + "' is owned by uid 4242"},
        TrustCase{"ALinkIntoAWritableDirectory",
                  [] {
                      linkTo(kElsewhere);
                      ::chmod(kElsewhere.parent_path().c_str(), 0777);
                  },
                  "'" + kElsewhere.parent_path().string() + "' is writable by others than root"},
        TrustCase{"AFifo",
                  [] {
                      std::filesystem::remove(Kestrix::kLockPamPath);
                      ::mkfifo(Kestrix::kLockPamPath, 0755);
                  },
                  "' is not a regular file"}),
    [](const auto& testCase) { return testCase.param.name; });

// Installed through a link, the helper runs when only root can change the
// link, where it leads and what it leads to.
TEST_F(PamManagerLockerTest, AHelperReachedThroughARootOwnedLinkRuns)
{
    linkTo(kElsewhere);
    script({"exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    EXPECT_THAT(emitted_->seen(), ElementsAre("success"));
    EXPECT_EQ(starts(), 1u);
    restoreHelperPlaces();
}

// Moves a descriptor this process inherited (the test runner's log) to a
// high number, leaving its own free.
void vacate(int fd)
{
    if (::fcntl(fd, F_GETFD) == -1) {
        return;
    }
    ASSERT_GE(::fcntl(fd, F_DUPFD_CLOEXEC, 100), 100);
    ::close(fd);
}

TEST_F(PamManagerLockerTest, OutputGoesToTheLowestFreeDescriptor)
{
    vacate(3);
    vacate(4);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(devNull, 3);
    ASSERT_EQ(::dup3(devNull, 5, O_CLOEXEC), 5);
    const Utils::FileDescriptor five(5);
    ::close(devNull);
    script({"print {\"MSG\":\"on 3\"}", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(2));
    EXPECT_THAT(emitted_->seen(), ElementsAre("message 'on 3'", "success"));
    EXPECT_THAT(record(), ElementsAre("start 3"));
}

TEST_F(PamManagerLockerTest, DestroyedMidConversationReturnsPromptlyWithoutASignal)
{
    script({prompt("Password: "), "read", "exit 0"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    const auto start = std::chrono::steady_clock::now();
    driver_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_THAT(emitted_->seen(), ElementsAre("request 'Password: '"));
    EXPECT_TRUE(recorded("interrupted"));
}

// A lasting fault must not become a loop of helpers and failures.
TEST_F(PamManagerLockerTest, HelperPrintingNoJsonIsStartedOncePerAttempt)
{
    script({"print not json", "sleep 30"});
    driver_->startAuth();
    ASSERT_TRUE(seenCount(1));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(starts(), 1u);
    EXPECT_THAT(emitted_->seen(), ElementsAre("failed"));

    driver_->startAuth();
    ASSERT_TRUE(seenCount(2));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(starts(), 2u);
    EXPECT_THAT(emitted_->seen(), ElementsAre("failed", "failed"));
}

} // namespace
