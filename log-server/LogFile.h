// The collector's log file: opening it and appending time-stamped lines,
// each with its sender, gathered so that one pass of the collector costs
// one write; and the room left on its file system.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "Sender.h"
#include "utils/FileDescriptor.h"

class LogFile {
public:
    // Opens the file for appending, never through a symbolic link, and sets
    // its mode to 0660; throws when it cannot be opened or its mode set.
    LogFile();

    // "%F %T", a blank, the sender's mark, a blank, the bytes and a line
    // feed, in one write. A failed write is reported once on standard error
    // (until a write succeeds again) and loses no more than the lines of
    // that write: lines are written whole or not at all, and the next line
    // opens the file anew, so one full disk never silences the log for good.
    void writeLine(const Sender& sender, std::string_view bytes);

    // The same line, held back for the next flush; a held batch past
    // kFlushSize is flushed at once, so that memory stays bounded. False,
    // and nothing held, while the file system is below its reserve and the
    // sender is not one whose records come first.
    bool queueLine(const Sender& sender, std::string_view bytes);
    // Writes every held line, whole, in one write, with the failure
    // handling of writeLine.
    void flush();

    enum class RoomChange { None, BelowReserve, RoomAgain };
    // Looks at the room left on the file system; the change since the last
    // look, for the caller to report.
    RoomChange refreshRoom();
    std::uint64_t reserve() const { return reserve_; }

    static constexpr std::size_t kFlushSize = 4 * 1024 * 1024;

private:
    bool open();
    // The bytes written before a failure, or all of them.
    std::size_t writeAll(std::string_view bytes);
    // Takes back the unfinished tail of a failed write, so that no partial
    // line stays in the file.
    void keepWholeLines(std::int64_t sizeBefore, std::size_t written);
    // "%F %T" of the current second, formatted once a second.
    const std::string& timeStamp();

    Utils::FileDescriptor fd_;
    std::string held_;
    std::time_t stampSecond_ = -1;
    std::string stamp_;
    bool lineUnfinished_ = false;
    bool failed_ = false;
    bool belowReserve_ = false;
    std::uint64_t reserve_ = 0;
};
