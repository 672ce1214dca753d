// The collector's log file: opening it and appending time-stamped lines.
#pragma once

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

private:
    bool open();
    bool writeAll(std::string_view bytes);

    Utils::FileDescriptor fd_;
    bool lineUnfinished_ = false;
    bool failed_ = false;
};
