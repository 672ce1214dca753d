// The monitor's slot threads: a library whose wait keeps failing is asked
// again only after a growing pause, and still serves events once it
// recovers; teardown finalises the libraries, joins the threads and only
// then unloads the libraries, whichever of the application object and the
// monitor goes first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "MonitorFixture.h"

#include <QTest>

#include "token/Application.h"
#include "utils/RetryPause.h"

namespace MonitorTest {
namespace {

using MonitorTest::PrintTo;

using std::chrono::milliseconds;
using ::testing::ElementsAreArray;

TEST(RetryPause, DoublesUpToTheLongestAndStartsShortAgainAfterAGoodWait)
{
    Utils::RetryPause pause(milliseconds(50), milliseconds(1000));
    std::vector<long> pauses;
    for (int i = 0; i < 7; ++i) {
        pauses.push_back(pause.next().count());
    }
    EXPECT_THAT(pauses, ElementsAreArray({50, 100, 200, 400, 800, 1000, 1000}));
    pause.reset();
    EXPECT_EQ(pause.next(), milliseconds(50));
}

class TokenMonitorThreads : public MonitorFixture {};

TEST_F(TokenMonitorThreads, PauseAfterFailedWaitsAndRecover)
{
    TestToken::ModuleDirectory& failing = installLibrary("failing");
    TestToken::ModuleDirectory& healthy = installLibrary("healthy", Presets::aladdinLibrary());
    failing.addToken("quill", Presets::vondrelQuill3("0000000B"));
    healthy.addToken("laser", Presets::jacartaLaser());
    failing.addFault("C_WaitForSlotEvent", CKR_DEVICE_ERROR, 1, 0);

    QSignalSpy updates(&monitor(), &Utils::TokenMonitor::tokenListUpdated);
    monitor().start();
    QTest::qWait(2000);
    // Waiting again at once would make thousands of lines in two seconds.
    const std::vector<std::string> lines = log_->snapshot();
    EXPECT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 12u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line, "ERROR: Error while monitor tokens: PKCS11: CKR_DEVICE_ERROR");
    }

    // The other library's thread is not held up.
    healthy.insert(0, "laser");
    ASSERT_TRUE(waitForSignals(updates, 2));
    EXPECT_EQ(monitor().tokens().size(), 1);

    // Once the library answers again its events come through.
    failing.clearFaults();
    failing.insert(0, "quill");
    ASSERT_TRUE(waitForSignals(updates, 3));
    EXPECT_TRUE(monitor().hasToken("0000000011"));
}

struct TeardownCase {
    const char* name;
    bool applicationFirst;
    // One library fails every wait, so that its thread is mostly pausing.
    bool pausingThread = false;
};

class Teardown : public MonitorFixture, public testing::WithParamInterface<TeardownCase> {};

TEST_P(Teardown, ReturnsPromptlyWhileEveryThreadWaits)
{
    TestToken::ModuleDirectory& maker = installLibrary("maker");
    TestToken::ModuleDirectory& other = installLibrary("other", Presets::aladdinLibrary());
    insert(maker, 0, Presets::vondrelQuill3("0000000B"));
    insert(other, 0, Presets::jacartaLaser());
    if (GetParam().pausingThread) {
        other.addFault("C_WaitForSlotEvent", CKR_GENERAL_ERROR, 1, 0);
    }
    monitor().start();
    ASSERT_TRUE(monitor().hasLibraries());
    QTest::qWait(1500);

    const auto before = std::chrono::steady_clock::now();
    if (GetParam().applicationFirst) {
        tearDownMonitor();
    } else {
        monitor_.reset();
        Kestrix::Application::destroy();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    // A thread ended by the finalised library logs nothing, nor does a
    // general error.
    EXPECT_EQ(log_->snapshot().size(), 0u) << ::testing::PrintToString(log_->snapshot());
}

INSTANTIATE_TEST_SUITE_P(TokenMonitor, Teardown,
                         testing::Values(TeardownCase{"application_first", true},
                                         TeardownCase{"monitor_first", false},
                                         TeardownCase{"with_a_thread_in_its_pause", true, true}),
                         [](const testing::TestParamInfo<TeardownCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
} // namespace MonitorTest
