// One client's byte stream cut into records, each ended by a NUL, and
// handed on as the printable text the log gets. The collector keeps one
// per client, so that a slow client never holds up the others; tests and
// fuzzers drive it in-process.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Longest record written whole; a longer one is cut and marked.
inline constexpr std::size_t kMaxRecordSize = 64 * 1024;
inline constexpr std::string_view kCutMark = " [cut]";

class RecordAssembler {
public:
    using LineWriter = std::function<void(std::string_view line)>;

    // Takes the bytes of one read and writes the text of every record they
    // complete (see Utils::printableText). A record that grows past
    // kMaxRecordSize is written at once, cut and marked, and the rest of it
    // up to its NUL dropped. An unfinished record waits for the next bytes.
    void take(std::string_view bytes, const LineWriter& write);

private:
    void append(std::string_view part, const LineWriter& write);
    void writeRecord(std::string_view record, const LineWriter& write);
    void releasePending();

    std::string pending_;
    // The text of the record being written, kept between records.
    std::string text_;
    bool cut_ = false;
};
