#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string>

#include "core/Constants.h"

namespace {

std::string timeStamp()
{
    char stamp[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::size_t length = 0;
    if (::localtime_r(&now, &local) != nullptr) {
        length = std::strftime(stamp, sizeof stamp, "%F %T", &local);
    }
    return std::string(stamp, length);
}

} // namespace

LogFile::LogFile()
{
    if (!open()) {
        throw std::runtime_error(std::string("Unable to open ") + Kestrix::kLogFilePath);
    }
}

bool LogFile::open()
{
    fd_.reset(::open(Kestrix::kLogFilePath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0660));
    if (!fd_) {
        return false;
    }
    (void)::fchmod(fd_.get(), 0660);
    return true;
}

bool LogFile::writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        lineUnfinished_ = true;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void LogFile::writeLine(std::string_view bytes)
{
    std::string line;
    if (lineUnfinished_) {
        line += '\n';
    }
    line += timeStamp();
    line += ' ';
    line.append(bytes);
    line += '\n';

    errno = 0;
    if ((fd_ || open()) && writeAll(line)) {
        lineUnfinished_ = false;
        failed_ = false;
        return;
    }
    const int error = errno;
    if (!failed_) {
        failed_ = true;
        std::cerr << "Unable to write to " << Kestrix::kLogFilePath << ": "
                  << (error != 0 ? std::strerror(error) : "nothing written") << std::endl;
    }
    fd_.reset(); // opened anew for the next line
}
