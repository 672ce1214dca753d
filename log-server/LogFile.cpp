/*
 * Gathers stamped lines in held_ and appends them to the log as one batch. queueLine adds a line
 * and flushes once the batch reaches kFlushSize; writeLine queues and flushes at once. flush
 * compares the batch with the free space, writes it through writeAll, and after a partial write
 * has keepWholeLines cut the file back to its last whole line. The batch is cleared whether or not
 * it was written, and a failure closes the file, which the next flush or refreshRoom opens again.
 */
#include "LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "DiskRoom.h"
#include "core/Constants.h"

namespace {

bool comesFirst(const Sender& sender) { return sender.uid == 0 || sender.suiteProgram; }

} // namespace

LogFile::LogFile()
{
    if (!open()) {
        throw std::runtime_error(std::string("Unable to open ") + Kestrix::kLogFilePath);
    }
    // The mode given to open is narrowed by the umask and ignored for a file that already exists,
    // so it is set explicitly.
    if (::fchmod(fd_.get(), 0660) != 0) {
        throw std::filesystem::filesystem_error("cannot set the permissions of the log file", Kestrix::kLogFilePath,
                                                std::error_code(errno, std::generic_category()));
    }
}

bool LogFile::open()
{
    // /var/log is root's, but a link there must never turn the collector's
    // appends and mode change onto another file.
    fd_.reset(::open(Kestrix::kLogFilePath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660));
    return static_cast<bool>(fd_);
}

const std::string& LogFile::timeStamp()
{
    const std::time_t now = std::time(nullptr);
    // Lines of the same second reuse the string; the initial -1 makes the first call format it.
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

std::size_t LogFile::writeAll(std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write that returns 0 leaves errno alone, so a cause is set for flush to report.
            if (written == 0) {
                errno = ENOSPC;
            }
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

void LogFile::keepWholeLines(std::int64_t sizeBefore, std::size_t written)
{
    if (written == 0) {
        return;
    }
    const std::string_view part(held_.data(), written);
    const std::size_t lastEnd = part.rfind('\n');
    // If 6 bytes of "aaa\nbbb\n" were written, the last line feed is at 3, so 4 bytes stay and
    // "bb" is cut off.
    const std::size_t kept = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    if (kept == written) {
        return;
    }
    if (sizeBefore < 0 || ::ftruncate(fd_.get(), sizeBefore + static_cast<off_t>(kept)) != 0) {
        lineUnfinished_ = true; // the next write first ends the line
    }
}

void LogFile::writeLine(const Sender& sender, std::string_view bytes)
{
    queueLine(sender, bytes);
    flush();
}

bool LogFile::queueLine(const Sender& sender, std::string_view bytes)
{
    // This is the state of the last refreshRoom, not a fresh look for each line.
    if (belowReserve_ && !comesFirst(sender)) {
        return false;
    }
    held_ += timeStamp();
    held_ += ' ';
    held_ += senderMark(sender);
    held_ += ' ';
    held_.append(bytes);
    held_ += '\n';
    if (held_.size() >= kFlushSize) {
        flush();
    }
    return true;
}

LogFile::RoomChange LogFile::refreshRoom()
{
    if (!fd_ && !open()) {
        return RoomChange::None;
    }
    const auto room = diskRoomOf(fd_.get());
    // When the room cannot be told, the former state stands.
    if (!room || room->belowReserve() == belowReserve_) {
        return RoomChange::None;
    }
    belowReserve_ = room->belowReserve();
    reserve_ = room->reserve;
    return belowReserve_ ? RoomChange::BelowReserve : RoomChange::RoomAgain;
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
    bool written = false;
    if (fd_ || open()) {
        const auto room = diskRoomOf(fd_.get());
        if (room && room->available < held_.size()) {
            errno = ENOSPC; // the batch would not fit whole: none of it goes in
        } else {
            const off_t sizeBefore = ::lseek(fd_.get(), 0, SEEK_END);
            const std::size_t done = writeAll(held_);
            written = done == held_.size();
            if (!written) {
                // The truncation may change errno, and the report below needs the error of the
                // write.
                const int error = errno;
                keepWholeLines(sizeBefore, done);
                errno = error;
            }
        }
    }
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
