/*
 * Cuts a client's stream of reads at NUL bytes and passes each record to the writer as printable
 * text. take() writes a record straight from the read when it lies whole in it; otherwise append()
 * gathers the pieces in pending_ across calls. Once an oversized record has been written cut, cut_
 * makes append() drop the rest until the record's NUL clears the flag.
 */
#include "RecordAssembler.h"

#include "utils/PrintableText.h"

void RecordAssembler::append(std::string_view part, const LineWriter& write)
{
    if (cut_) {
        return;
    }
    // With 65000 bytes pending there is room for 536: a part of exactly 536 bytes is still kept
    // whole, one of 537 is cut.
    const std::size_t room = kMaxRecordSize - pending_.size();
    if (part.size() <= room) {
        pending_.append(part);
        return;
    }
    pending_.append(part.substr(0, room));
    pending_.append(kCutMark);
    writeRecord(pending_, write);
    releasePending();
    cut_ = true;
}

void RecordAssembler::writeRecord(std::string_view record, const LineWriter& write)
{
    text_.clear();
    Utils::appendPrintable(text_, record);
    write(text_);
}

void RecordAssembler::releasePending()
{
    // Idle clients hold no large buffers; small ones are kept for the next
    // record.
    constexpr std::size_t kKeptCapacity = 4096;
    pending_.clear();
    if (pending_.capacity() > kKeptCapacity) {
        pending_.shrink_to_fit();
    }
    if (text_.capacity() > kKeptCapacity) {
        text_.clear();
        text_.shrink_to_fit();
    }
}

void RecordAssembler::take(std::string_view bytes, const LineWriter& write)
{
    for (auto nul = bytes.find('\0'); nul != std::string_view::npos; nul = bytes.find('\0')) {
        if (pending_.empty() && !cut_ && nul <= kMaxRecordSize) {
            // A whole record within this read goes out without a copy.
            writeRecord(bytes.substr(0, nul), write);
            bytes.remove_prefix(nul + 1);
            continue;
        }
        append(bytes.substr(0, nul), write);
        // A cut record was already written by append(), so its NUL only ends the dropping.
        if (!cut_) {
            writeRecord(pending_, write);
        }
        releasePending();
        cut_ = false;
        bytes.remove_prefix(nul + 1);
    }
    // The bytes after the last NUL wait for the next read, or are cut here if they already exceed
    // the limit.
    append(bytes, write);
}
