// "Change user" on the real lock screen while the display manager takes
// its time: the lock keeps its windows on top and its grabs, its GUI goes
// on, and clicks meanwhile do not queue further questions.
#include <signal.h>
#include <sys/stat.h>

#include <regex>
#include <string>

#include <gmock/gmock.h>

#include "LockScreenRig.h"

namespace LockScreenTest {

namespace {

// Where the centred logon view puts "Change user" on the rig's 1600x1200
// screen (see the screenshot "change-user").
const std::string kChangeUserX = "895";
const std::string kChangeUserY = "702";

class ChangeUser : public LockScreenRig {
protected:
    // A display manager that never answers; the lock's time limit ends it.
    // Each call notes itself and its pid.
    void useHangingDisplayManager()
    {
        const fs::path stub = stubs_.path() / "fly-dmctl";
        KestrixTest::writeText(stub, "#!/bin/sh\necho \"$*\" >> " +
                                         shellQuoted((records_.path() / "reserve-calls").string()) + "\necho $$ > " +
                                         shellQuoted(pidFile().string()) + "\nexec sleep 60\n");
        ::chmod(stub.c_str(), 0755);
    }

    fs::path pidFile() const { return records_.path() / "reserve-pid"; }

    static void clickChangeUser(int times)
    {
        run("xdotool", {"mousemove", kChangeUserX, kChangeUserY, "click", "--repeat", std::to_string(times), "--delay",
                        "150", "1"});
    }
};

TEST_F(ChangeUser, TheLockStaysOnTopWithItsGrabsAndClicksDoNotQueueQuestions)
{
    useHangingDisplayManager();
    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    const std::optional<pid_t> child = lockChild();
    ASSERT_TRUE(child);
    ASSERT_TRUE(KestrixTest::eventually([&] { return topWindowOwner() == *child; }, 20s));
    // The logon view comes once the run holds the keys.
    ASSERT_TRUE(KestrixTest::eventually(viewShown, 30s));

    clickChangeUser(4);
    ASSERT_TRUE(KestrixTest::eventually([&] { return fs::exists(pidFile()); }, 10s)) << supervisor().errors();
    const pid_t question = static_cast<pid_t>(std::stol(KestrixTest::readText(pidFile())));

    // While the display manager is asked: a window mapped and raised by
    // another client goes under the lock's at once, which only a GUI
    // thread that goes on handling X events does, and the grabs stay. The
    // quick checks first: the question has its time limit.
    const std::string report = run(KESTRIX_X_CLIENT, {"raise"});
    const std::string grabs = run(KESTRIX_X_CLIENT, {"probe"});
    EXPECT_TRUE(::kill(question, 0) == 0) << "the question ended before the checks";
    std::smatch ids;
    ASSERT_TRUE(std::regex_search(report, ids, std::regex(R"(mine=(\d+) top=(\d+))"))) << report;
    EXPECT_NE(ids[1].str(), ids[2].str());
    EXPECT_EQ(grabs, "keyboard=already-grabbed pointer=already-grabbed\n");
    EXPECT_EQ(topWindowOwner(), *child);
    screenshot("change-user");

    // Ended by the time limit; the clicks of its time started nothing.
    EXPECT_TRUE(KestrixTest::eventually([&] { return ::kill(question, 0) != 0; }, 20s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(reserveCalls(), 1u);
    EXPECT_TRUE(childRunning(*child));
    EXPECT_EQ(topWindowOwner(), *child);

    // Answered: the next click asks again.
    clickChangeUser(1);
    EXPECT_TRUE(KestrixTest::eventually([&] { return reserveCalls() == 2; }, 10s));
    EXPECT_TRUE(childRunning(*child));
}

} // namespace

} // namespace LockScreenTest
