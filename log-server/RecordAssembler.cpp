#include "RecordAssembler.h"

#include "RecordText.h"

void RecordAssembler::append(std::string_view part, const LineWriter& write)
{
    if (cut_) {
        return;
    }
    const std::size_t room = kMaxRecordSize - pending_.size();
    if (part.size() <= room) {
        pending_.append(part);
        return;
    }
    pending_.append(part.substr(0, room));
    pending_.append(kCutMark);
    write(printableRecord(pending_));
    releasePending();
    cut_ = true;
}

void RecordAssembler::releasePending()
{
    // Idle clients hold no large buffers.
    pending_.clear();
    pending_.shrink_to_fit();
}

void RecordAssembler::take(std::string_view bytes, const LineWriter& write)
{
    for (auto nul = bytes.find('\0'); nul != std::string_view::npos; nul = bytes.find('\0')) {
        append(bytes.substr(0, nul), write);
        if (!cut_) {
            write(printableRecord(pending_));
        }
        releasePending();
        cut_ = false;
        bytes.remove_prefix(nul + 1);
    }
    append(bytes, write);
}
