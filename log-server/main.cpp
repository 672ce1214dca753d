// kestrix-log: the suite's root log collector. Appends every record that
// the programs send over the log socket, time-stamped, to the log file.
#include <csignal>
#include <iostream>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#include "LogFile.h"
#include "LogServer.h"
#include "LogServerException.h"
#include "core/CurrentException.h"
#include "core/Logger.h"

namespace {

volatile std::sig_atomic_t running = 1;

void handleStopSignal(int)
{
    running = 0;
}

// Every client holds a descriptor: take all the system grants.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit); // a lower limit only means fewer clients at once
    }
}

// The collector's own lines go to its file and to standard error.
class DirectLogger : public Kestrix::StandardLogger {
public:
    DirectLogger(std::string name, std::shared_ptr<LogFile> file)
        : StandardLogger(std::move(name)), file_(std::move(file))
    {
    }

protected:
    void write(const std::string& line) override
    {
        file_->writeLine(collectorItself(), line);
        std::cerr << line << '\n' << std::flush;
    }

private:
    std::shared_ptr<LogFile> file_;
};

} // namespace

int main()
{
    std::signal(SIGTERM, handleStopSignal);
    std::signal(SIGINT, handleStopSignal);
    try {
        if (::getuid() != 0) {
            throw LogServerException("run as root");
        }
        raiseDescriptorLimit();
        auto file = std::make_shared<LogFile>();
        Kestrix::setLogger(std::make_unique<DirectLogger>("kestrix-log", file));
        LogServer server(file);
        while (running) {
            server.pollOnce(running);
        }
        return 0;
    } catch (const LogServerInterrupted&) {
        return 0;
    } catch (...) {
        Kestrix::logger().logError(Kestrix::currentExceptionMessage("An unknown error has occurred"));
        return 1;
    }
}
