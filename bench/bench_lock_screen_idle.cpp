// CPU time of an idle lock screen over ten seconds beside a plain Qt window
// on the same private Xvfb, with the X server's own time for each: a lock
// screen whose restacking fed on its own X events would spin both. Runs in
// the test sandbox (the real program at its fixed path, as an account of
// its own); prints the figures, judges nothing.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "../tests/lock-screen/LockScreenRig.h"

namespace {

// User and system time of the process so far, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14 || index == 15) {
            ticks += std::stol(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t xServer()
{
    for (const pid_t child : LockScreenTest::childrenOf(::getpid())) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "Xvfb") {
            return child;
        }
    }
    return -1;
}

struct Spent {
    double program;
    double server;
};

Spent overTenSeconds(pid_t program)
{
    const pid_t server = xServer();
    const double programBefore = cpuSeconds(program);
    const double serverBefore = cpuSeconds(server);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return {cpuSeconds(program) - programBefore, cpuSeconds(server) - serverBefore};
}

class IdleLockScreen : public LockScreenTest::LockScreenRig {};

TEST_F(IdleLockScreen, CpuTimeOverTenSecondsBesideAPlainWindow)
{
    KestrixTest::Program plain({KESTRIX_PLAIN_WINDOW});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Spent window = overTenSeconds(plain.pid());
    plain.signal(SIGTERM);
    plain.wait();

    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    const std::optional<pid_t> child = lockChild();
    ASSERT_TRUE(child);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Spent lock = overTenSeconds(*child);

    std::cout << "CPU seconds over 10 s, idle: lock screen " << lock.program << " (X server " << lock.server
              << "), plain Qt window " << window.program << " (X server " << window.server << ")\n";
    RecordProperty("lock_screen_cpu_s", std::to_string(lock.program));
    RecordProperty("plain_window_cpu_s", std::to_string(window.program));
}

} // namespace
