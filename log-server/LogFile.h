// The collector's log file: opening it and appending time-stamped lines,
// gathered so that one pass of the collector costs one write.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "utils/FileDescriptor.h"

class LogFile {
public:
    // Opens the file for appending and sets its mode to 0660; throws when it
    // cannot be opened.
    LogFile();

    // "%F %T", a blank, the bytes and a line feed, in one write. A failed
    // write is reported once on standard error (until a write succeeds
    // again); the next line opens the file anew and first ends a line that
    // was left half written, so one full disk never silences the log for
    // good nor glues two lines together.
    void writeLine(std::string_view bytes);

    // The same line, held back for the next flush; a held batch past
    // kFlushSize is flushed at once, so that memory stays bounded.
    void queueLine(std::string_view bytes);
    // Writes every held line, whole, in one write, with the failure
    // handling of writeLine.
    void flush();

    static constexpr std::size_t kFlushSize = 4 * 1024 * 1024;

private:
    bool open();
    bool writeAll(std::string_view bytes);
    // "%F %T" of the current second, formatted once a second.
    const std::string& timeStamp();

    Utils::FileDescriptor fd_;
    std::string held_;
    std::time_t stampSecond_ = -1;
    std::string stamp_;
    bool lineUnfinished_ = false;
    bool failed_ = false;
};
