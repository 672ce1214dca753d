// The whole road: a token logon through pam_kestrix with pamtester leaves
// the login information; the session's monitor takes it, pulling the token
// locks the session through loginctl and logind, and the token logon of the
// unlock is watched in its turn.
#include <sys/stat.h>

#include <algorithm>
#include <iostream>

#include "AuthenticationFixture.h"
#include "MonitorSession.h"

namespace {

using namespace std::chrono_literals;

class WholeRoad : public AuthTest::Authentication, public MonitorTest::MonitorRig {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The monitor runs as the user and reads the module's state.
        ::chmod(directory().root().c_str(), 0755);
        ASSERT_TRUE(startRig(AuthTest::kUser));
    }

    void TearDown() override
    {
        stopRig();
        Authentication::TearDown();
    }
};

TEST_F(WholeRoad, ATokenLogonIsWatchedAndThePullLocksTheSession)
{
    AuthTest::registerAccount(AuthTest::kCertOnly);
    const auto logon =
        KestrixTest::pamtester("kx-auth", AuthTest::kUser, "authenticate", std::string(AuthTest::kPin) + "\n");
    ASSERT_EQ(logon.status, 0) << logon.output;
    ASSERT_EQ(loginInfo(), AuthTest::kLoginInfo);

    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    EXPECT_FALSE(loginInfo());

    // Ten pulls, each followed by a token logon and logind's Unlock, as the
    // lock screen ends: the delay from each removal to logind's Lock.
    std::vector<double> delays;
    for (std::size_t pull = 1; pull <= 10; ++pull) {
        const std::size_t before = locks().size();
        const long long removed = MonitorTest::monotonicNanoseconds();
        directory().remove(0);
        ASSERT_TRUE(waitForLocks(before + 1)) << "pull " << pull;
        delays.push_back(static_cast<double>(locks().at(before) - removed) / 1e6);
        ASSERT_TRUE(waitFor(MonitorTest::kDisconnected, pull));
        directory().insert(0, AuthTest::kTokenName);
        const auto unlock =
            KestrixTest::pamtester("kx-auth", AuthTest::kUser, "authenticate", std::string(AuthTest::kPin) + "\n");
        ASSERT_EQ(unlock.status, 0) << unlock.output;
        ASSERT_TRUE(unlockSession());
        ASSERT_TRUE(waitFor("Found target slot", pull + 1)) << "unlock " << pull;
    }
    std::this_thread::sleep_for(1s);
    // One each, and those a loaded machine adds, each logged: an ask again
    // for a lock the worker did not see in time, and the watchdog's.
    EXPECT_TRUE(KestrixTest::eventually(
        [&] { return locks().size() == 10 + count("The session is not seen locked: asking again") +
                                          watchdogLocks().size(); }))
        << count("The session is not seen locked: asking again");
    EXPECT_EQ(count(MonitorTest::kDisconnected), 10u);
    EXPECT_EQ(count("Found target slot"), 11u);

    std::sort(delays.begin(), delays.end());
    const double median = (delays[4] + delays[5]) / 2;
    std::cout << "removal to Lock over ten pulls, ms: median " << median << ", worst " << delays.back() << "\n";
    RecordProperty("removal_to_lock_median_ms", std::to_string(median));
    RecordProperty("removal_to_lock_worst_ms", std::to_string(delays.back()));
}

} // namespace
