// The log collector under load: 20 client processes send 20 000 records
// each (60 bytes, every 100th 2 000 bytes), once with one send per record
// and once in batches of about 4 KiB, to kestrix-log and to a small Python
// select-loop collector doing the same job, in the same run. Each collector
// is pinned to one core, the clients to the others. Every run checks that
// each record arrived as one whole, stamped line; the report gives lines
// per second and the collector's processor time per line for each run,
// and their paired ratios (kestrix-log over the Python loop, same shape,
// same repetition) with the medians. Where the clients cannot send faster
// than both collectors write, the lines per second are the clients' pace
// and the time per line shows what each collector costs. Runs inside the
// test sandbox (as root), which it starts itself.
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Program.h"
#include "SandboxRestart.h"
#include "Shell.h"
#include "UnixSocket.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 20;
constexpr int kRecords = 20000;
constexpr std::size_t kBatchSize = 4096;
constexpr std::size_t kStampSize = 20; // "YYYY-MM-DD HH:MM:SS "

struct Collector {
    const char* name;
    std::vector<std::string> command;
    std::string socket;
    std::string log;
};

std::string record(int client, int index)
{
    std::string text = "client " + std::to_string(client) + " record " + std::to_string(index) + " ";
    const std::size_t size = index % 100 == 99 ? 2000 : 60;
    text.resize(std::max(size, text.size()), static_cast<char>('a' + index % 26));
    return text;
}

std::size_t expectedBytes()
{
    std::size_t total = 0;
    for (int c = 0; c < kClients; ++c) {
        for (int r = 0; r < kRecords; ++r) {
            total += kStampSize + record(c, r).size() + 1;
        }
    }
    return total;
}

cpu_set_t allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        throw std::runtime_error("sched_getaffinity failed");
    }
    return set;
}

int collectorCpu(const cpu_set_t& allowed)
{
    for (int cpu = CPU_SETSIZE; cpu-- > 0;) {
        if (CPU_ISSET(cpu, &allowed)) {
            return cpu;
        }
    }
    return 0;
}

void sendAll(int client, const std::string& socket, bool batched)
{
    KestrixTest::RawClient connection(socket);
    std::string batch;
    for (int r = 0; r < kRecords; ++r) {
        batch += record(client, r);
        batch += '\0';
        if (!batched || batch.size() >= kBatchSize) {
            connection.send(batch);
            batch.clear();
        }
    }
    if (!batch.empty()) {
        connection.send(batch);
    }
}

// All clients at once, each on the cores other than the collector's.
void runClients(const std::string& socket, bool batched, const cpu_set_t& clientCpus)
{
    std::vector<pid_t> children;
    for (int c = 0; c < kClients; ++c) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0) {
            int status = 0;
            try {
                (void)::sched_setaffinity(0, sizeof clientCpus, &clientCpus);
                sendAll(c, socket, batched);
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    bool failed = false;
    for (pid_t pid : children) {
        int status = 0;
        failed |= ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed) {
        throw std::runtime_error("a client failed to send");
    }
}

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

// Every record once, on a line of its own after a time stamp.
void checkLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::size_t records = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.size() <= kStampSize || line[4] != '-' || line[kStampSize - 1] != ' ') {
            throw std::runtime_error(path + ": a line without its time stamp");
        }
        // kestrix-log puts the sender's mark, "[uid U pid P] ", before the record.
        std::size_t record = kStampSize;
        if (line[record] == '[') {
            const std::size_t markEnd = line.find("] ", record);
            record = markEnd == std::string::npos ? record : markEnd + 2;
        }
        if (line.compare(record, 7, "client ") == 0) {
            ++records;
        }
    }
    if (records != static_cast<std::size_t>(kClients) * kRecords) {
        throw std::runtime_error(path + ": " + std::to_string(records) + " records of " +
                                 std::to_string(kClients * kRecords));
    }
}

// User and system time of a process so far, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Result {
    double linesPerSecond;
    double cpuShare; // the collector's processor time over the wall time
};

// Lines per second from the first client's start to the last line written.
Result measure(const Collector& collector, bool batched, int cpu, const cpu_set_t& clientCpus, std::size_t bytes)
{
    fs::remove(collector.log);
    fs::remove(collector.socket);
    std::vector<std::string> command{"taskset", "-c", std::to_string(cpu)};
    command.insert(command.end(), collector.command.begin(), collector.command.end());
    KestrixTest::Program program(command);
    if (!waitFor([&] { return fs::is_socket(collector.socket) || !program.running(); }, std::chrono::seconds(10))
        || !program.running()) {
        throw std::runtime_error(std::string(collector.name) + " did not start: " + program.errors());
    }
    // The collector's start-up (an interpreter's above all) is not its work.
    const double busyBefore = cpuSeconds(program.pid());
    const auto start = Clock::now();
    runClients(collector.socket, batched, clientCpus);
    if (!waitFor([&] { return sizeOf(collector.log) >= bytes; }, std::chrono::seconds(300))) {
        throw std::runtime_error(std::string(collector.name) + " lost lines");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double busy = cpuSeconds(program.pid()) - busyBefore;
    program.signal(SIGTERM);
    program.wait();
    checkLog(collector.log);
    return {kClients * kRecords / seconds, busy / seconds};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (!KestrixTest::insideSandbox()) {
        return KestrixTest::restartInSandbox(KESTRIX_SANDBOX_SCRIPT, argv);
    }
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    try {
        const cpu_set_t allowed = allowedCpus();
        const int cpu = collectorCpu(allowed);
        cpu_set_t clientCpus = allowed;
        if (CPU_COUNT(&clientCpus) > 1) {
            CPU_CLR(cpu, &clientCpus);
        }
        fs::create_directories("/run/kestrix-bench");
        const Collector kestrix{"kestrix-log", {KESTRIX_LOG_BINARY}, "/run/kestrix/kestrix_log.socket",
                                "/var/log/kestrix.log"};
        const Collector python{"select-loop.py",
                               {KESTRIX_PYTHON, KESTRIX_SELECT_LOOP_COLLECTOR, "/run/kestrix-bench/select.socket",
                                "/var/log/select-loop.log"},
                               "/run/kestrix-bench/select.socket",
                               "/var/log/select-loop.log"};
        const std::size_t bytes = expectedBytes();
        std::printf("%d clients x %d records, collectors on cpu %d, %d repetitions\n", kClients, kRecords, cpu,
                    repetitions);
        for (const bool batched : {false, true}) {
            const char* shape = batched ? "batched" : "per-record";
            std::vector<double> ratios;
            std::vector<double> costRatios;
            for (int rep = 0; rep < repetitions; ++rep) {
                const Result ours = measure(kestrix, batched, cpu, clientCpus, bytes);
                const Result theirs = measure(python, batched, cpu, clientCpus, bytes);
                const double ratio = ours.linesPerSecond / theirs.linesPerSecond;
                ratios.push_back(ratio);
                // Python's processor time per line over ours.
                const double costRatio =
                    (theirs.cpuShare / theirs.linesPerSecond) / (ours.cpuShare / ours.linesPerSecond);
                costRatios.push_back(costRatio);
                std::printf("%-10s run %d: kestrix-log %9.0f lines/s (cpu %3.0f%%), select-loop.py %9.0f lines/s "
                            "(cpu %3.0f%%), ratio %.2f, cpu per line %.2f us vs %.2f us, ratio %.2f\n",
                            shape, rep + 1, ours.linesPerSecond, 100 * ours.cpuShare, theirs.linesPerSecond,
                            100 * theirs.cpuShare, ratio, 1e6 * ours.cpuShare / ours.linesPerSecond,
                            1e6 * theirs.cpuShare / theirs.linesPerSecond, costRatio);
                std::fflush(stdout);
            }
            std::printf("%-10s median ratio: lines per second %.2f, processor time per line %.2f\n", shape,
                        median(ratios), median(costRatios));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_log_collector: %s\n", error.what());
        return 1;
    }
    return 0;
}
