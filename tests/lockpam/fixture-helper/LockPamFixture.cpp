// Stands at the lock-screen helper's path in the driver's tests. Plays the
// script named by KESTRIX_LOCKPAM_FIXTURE_SCRIPT, one command a line, on
// the descriptor its argument names, and appends what it sees to the
// record file KESTRIX_LOCKPAM_FIXTURE_RECORD:
//   print TEXT    TEXT and a line feed on the output descriptor
//   read          one line from standard input, recorded as "answer TEXT"
//   close-input   closes standard input, so that writes to it break
//   sleep SECONDS (in full, whatever signals come meanwhile)
//   hold-interrupt  from here on a SIGINT is only recorded, as the real
//                   helper's is while a PAM step runs
//   exit STATUS | kill | crash
// Each start is recorded as "start ARGUMENTS"; a SIGINT as "interrupted",
// after which the fixture ends with status 1 unless it holds it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int recordFd = -1;
volatile std::sig_atomic_t holdInterrupt = 0;

void record(const std::string& text)
{
    const std::string line = text + "\n";
    if (::write(recordFd, line.data(), line.size()) < 0) {
        std::_Exit(3);
    }
}

extern "C" void onInterrupt(int)
{
    static const char line[] = "interrupted\n";
    if (::write(recordFd, line, sizeof line - 1) < 0) {
        _exit(3);
    }
    if (holdInterrupt == 0) {
        _exit(1);
    }
}

void sleepInFull(int seconds)
{
    timespec left{seconds, 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* scriptPath = std::getenv("KESTRIX_LOCKPAM_FIXTURE_SCRIPT");
    const char* recordPath = std::getenv("KESTRIX_LOCKPAM_FIXTURE_RECORD");
    if (scriptPath == nullptr || recordPath == nullptr) {
        return 2;
    }
    recordFd = ::open(recordPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (recordFd < 0) {
        return 2;
    }
    std::string arguments;
    for (int i = 1; i < argc; ++i) {
        arguments += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    record("start " + arguments);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);

    const int output = argc > 1 ? std::atoi(argv[1]) : STDOUT_FILENO;
    std::ifstream script(scriptPath);
    for (std::string line; std::getline(script, line);) {
        const auto blank = line.find(' ');
        const std::string command = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (command == "print") {
            const std::string text = rest + "\n";
            if (::write(output, text.data(), text.size()) < 0) {
                record("write failed");
            }
        } else if (command == "complain") {
            std::cerr << rest << std::endl;
        } else if (command == "read") {
            std::string answer;
            std::getline(std::cin, answer);
            record("answer " + answer);
        } else if (command == "close-input") {
            ::close(STDIN_FILENO);
        } else if (command == "sleep") {
            sleepInFull(std::atoi(rest.c_str()));
        } else if (command == "hold-interrupt") {
            holdInterrupt = 1;
        } else if (command == "exit") {
            return std::atoi(rest.c_str());
        } else if (command == "kill") {
            ::raise(SIGKILL);
        } else if (command == "crash") {
            std::abort();
        }
    }
    return 0;
}
