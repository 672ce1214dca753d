// The time from a pull (the test token's slot emptied) to logind's Lock,
// over 50 pulls, with the real event monitor in the test sandbox against the
// fake logind: in the normal case, with every library's slot-event waits
// failing, during the watchdog's pauses (every worker failing before its
// token search) and with every worker hanging in the token search (the
// watchdog's own watch acts in the last two). Beside it, in the normal case, the time from the same pull to the
// module's slot event as a program of its own sees it (a thread of this
// one blocked in C_WaitForSlotEvent): the floor the monitor starts from.
// Prints the distributions, judges nothing:
//   tests/sandbox/kestrix-sandbox build/default/bench/bench_event_monitor_lock
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <thread>

#include "../tests/event-monitor/MonitorSession.h"
#include "pkcs11/Pkcs11.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/Slot.h"

namespace {

using namespace MonitorTest;

constexpr std::size_t kPulls = 50;

void printDistribution(const std::string& name, std::vector<double> delays)
{
    if (delays.empty()) {
        std::cout << name << ": no figures\n";
        return;
    }
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double share) {
        return delays[std::min(delays.size() - 1, static_cast<std::size_t>(share * static_cast<double>(delays.size())))];
    };
    std::cout << std::fixed << std::setprecision(1) << name << " over " << delays.size() << " pulls, ms: best "
              << delays.front() << ", median " << at(0.5) << ", 90% " << at(0.9) << ", worst " << delays.back()
              << "\n";
}

// The module's removal events of slot 0 as seen from this process.
class SlotEventWatch {
public:
    explicit SlotEventWatch(const fs::path& module) : library_(module.string())
    {
        thread_ = std::thread([this] {
            for (;;) {
                try {
                    const std::shared_ptr<vondrel::pkcs11::Slot> slot = library_.waitForSlotEvent();
                    if (slot->getId() == 0 && !slot->getToken()) {
                        std::lock_guard lock(mutex_);
                        removals_.push_back(monotonicNanoseconds());
                    }
                } catch (const vondrel::pkcs11::CryptokiNotInitializedException&) {
                    return;
                } catch (...) {
                    std::this_thread::sleep_for(10ms);
                }
            }
        });
    }
    ~SlotEventWatch()
    {
        library_.finalize();
        thread_.join();
    }

    std::optional<long long> removalAfter(long long time, std::chrono::milliseconds limit)
    {
        std::optional<long long> found;
        KestrixTest::eventually(
            [&] {
                std::lock_guard lock(mutex_);
                for (const long long removal : removals_) {
                    if (removal >= time) {
                        found = removal;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

private:
    vondrel::pkcs11::Pkcs11 library_;
    std::mutex mutex_;
    std::vector<long long> removals_;
    std::thread thread_;
};

class PullToLock : public MonitorSession {
protected:
    // The delays of each pull to logind's Lock, and to this process's slot
    // event when there is a watch.
    void measure(Library& library, SlotEventWatch* watch, std::vector<double>& toLock, std::vector<double>& toEvent)
    {
        leaveLoginInfo(DisconnectAction::Lock);
        startMonitor();
        ASSERT_TRUE(waitFor("Found target slot"));
        std::this_thread::sleep_for(500ms);
        for (std::size_t pull = 1; pull <= kPulls; ++pull) {
            const long long pulled = monotonicNanoseconds();
            library.tokens().remove(0);
            ASSERT_TRUE(waitForLocks(pull, 30s)) << "pull " << pull;
            toLock.push_back(static_cast<double>(locks().at(pull - 1) - pulled) / 1e6);
            if (watch != nullptr) {
                if (const std::optional<long long> event = watch->removalAfter(pulled, 2s)) {
                    toEvent.push_back(static_cast<double>(*event - pulled) / 1e6);
                }
            }
            // The lock screen's token logon and end, as the session sees them;
            // none is quicker than the follower's look at the locked session.
            std::this_thread::sleep_for(300ms);
            library.tokens().insert(0, "logon");
            leaveLoginInfo(DisconnectAction::Lock);
            ASSERT_TRUE(unlockSession());
            ASSERT_TRUE(waitFor("Found target slot", pull + 1)) << "unlock " << pull;
            std::this_thread::sleep_for(200ms);
        }
    }

    // Pulls while the watchdog's own watch is the only one, each followed by
    // the token's return and a token logon's unlock once the lock came.
    std::vector<double> pullsWithoutAWorker(Library& library)
    {
        std::vector<double> toLock;
        for (std::size_t pull = 1; pull <= kPulls; ++pull) {
            const std::size_t before = locks().size();
            const long long pulled = monotonicNanoseconds();
            library.tokens().remove(0);
            if (!waitForLocks(before + 1, 30s)) {
                ADD_FAILURE() << "pull " << pull;
                break;
            }
            toLock.push_back(static_cast<double>(locks().at(before) - pulled) / 1e6);
            std::this_thread::sleep_for(300ms);
            library.tokens().insert(0, "logon");
            leaveLoginInfo(DisconnectAction::Lock);
            unlockSession();
            // About the time a user takes to unlock.
            std::this_thread::sleep_for(1s);
        }
        return toLock;
    }
};

TEST_F(PullToLock, Normal)
{
    Library& library = addMakerLibrary();
    addLibrary("libjacarta.so", TestToken::Presets::aladdinLibrary());
    SlotEventWatch watch(library.path());
    std::vector<double> toLock;
    std::vector<double> toEvent;
    measure(library, &watch, toLock, toEvent);
    printDistribution("pull to logind's Lock", toLock);
    printDistribution("pull to the module's slot event (another process)", toEvent);
}

TEST_F(PullToLock, EveryLibrarysWaitsFailing)
{
    Library& library = addMakerLibrary();
    library.tokens().addFault("C_WaitForSlotEvent", CKR_DEVICE_ERROR, 1, 0);
    Library& other = addLibrary("libjacarta.so", TestToken::Presets::aladdinLibrary());
    other.tokens().addFault("C_WaitForSlotEvent", CKR_DEVICE_ERROR, 1, 0);
    std::vector<double> toLock;
    std::vector<double> unused;
    measure(library, nullptr, toLock, unused);
    printDistribution("pull to logind's Lock, every wait failing", toLock);
}

TEST_F(PullToLock, DuringAWatchdogPause)
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    // A PID file that holds no number fails every worker before its search.
    fs::create_directories(pidFile().parent_path());
    std::ofstream(pidFile()) << "not a number";
    for (fs::path part = pidFile(); part != runtimeDir(); part = part.parent_path()) {
        ::chown(part.c_str(), account().uid, account().gid);
    }
    startMonitor();
    // The third fast failure's lock, then the pauses.
    ASSERT_TRUE(waitForLocks(1, 30s));
    std::this_thread::sleep_for(1s);
    printDistribution("pull to logind's Lock, during the watchdog's pauses", pullsWithoutAWorker(library));
}

TEST_F(PullToLock, WithAHangingWorker)
{
    Library& library = addMakerLibrary();
    library.tokens().blockCall("C_OpenSession", 1, 0);
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(KestrixTest::eventually(
        [] { return recordsEndingWith("The worker shows no sign of life: it is ended") > 0; }, 30s));
    const std::size_t before = locks().size();
    std::vector<double> toLock = pullsWithoutAWorker(library);
    printDistribution("pull to logind's Lock, every worker hanging in the token search", toLock);
    std::cout << "locks besides the pulls' (the third fast failure's): " << locks().size() - before - toLock.size()
              << "\n";
}

} // namespace
