// How much each local user may have written into the log per second. The
// socket is open to every user; without a bound one user's flood fills the
// disk. Root is not counted. A user's records from the suite's own
// programs are counted apart from those of its other programs, so a flood
// of its own cannot silence the lock screen's or event monitor's lines.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <map>
#include <utility>

#include "Sender.h"

class WriteShares {
public:
    explicit WriteShares(std::size_t bytesPerSecond) : share_(bytesPerSecond) {}

    struct Admission {
        bool admitted;
        // The first refusal since the sender last kept within its share
        // for a whole second.
        bool reportRefusal;
    };

    // Counts the record's bytes when they fit in this second's share.
    Admission admit(const Sender& sender, std::size_t bytes, std::time_t now);

    std::size_t share() const { return share_; }

private:
    struct Window {
        std::time_t second = 0;
        std::size_t written = 0;
        bool refusedThisSecond = false;
        bool refusalReported = false;
    };

    std::size_t share_;
    std::map<std::pair<uid_t, bool>, Window> windows_;
};
