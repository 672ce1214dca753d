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

const std::string& LogFile::timeStamp()
{
    const std::time_t now = std::time(nullptr);
    if (now != stampSecond_) {
        char stamp[64];
        std::tm local{};
        std::size_t length = 0;
        if (::localtime_r(&now, &local) != nullptr) {
            length = std::strftime(stamp, sizeof stamp, "%F %T", &local);
        }
        stamp_.assign(stamp, length);
        stampSecond_ = now;
    }
    return stamp_;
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
        // A write that stops between two lines leaves none unfinished.
        lineUnfinished_ = bytes[static_cast<std::size_t>(written) - 1] != '\n';
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void LogFile::writeLine(std::string_view bytes)
{
    queueLine(bytes);
    flush();
}

void LogFile::queueLine(std::string_view bytes)
{
    held_ += timeStamp();
    held_ += ' ';
    held_.append(bytes);
    held_ += '\n';
    if (held_.size() >= kFlushSize) {
        flush();
    }
}

void LogFile::flush()
{
    if (held_.empty()) {
        return;
    }
    if (lineUnfinished_) {
        held_.insert(held_.begin(), '\n');
    }
    errno = 0;
    const bool written = (fd_ || open()) && writeAll(held_);
    const int error = errno;
    held_.clear();
    if (written) {
        lineUnfinished_ = false;
        failed_ = false;
        return;
    }
    if (!failed_) {
        failed_ = true;
        std::cerr << "Unable to write to " << Kestrix::kLogFilePath << ": "
                  << (error != 0 ? std::strerror(error) : "nothing written") << std::endl;
    }
    fd_.reset(); // opened anew for the next line
}
