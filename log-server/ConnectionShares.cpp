/*
 * Counts connections per uid against one share; admit and release must pair up, one release for
 * each admitted connection.
 */
#include "ConnectionShares.h"

ConnectionShares::Admission ConnectionShares::admit(uid_t uid)
{
    if (uid == 0) {
        return {true, false};
    }
    Holding& holding = holdings_[uid];
    if (holding.connections < share_) {
        ++holding.connections;
        return {true, false};
    }
    const bool first = !holding.refusalReported;
    holding.refusalReported = true;
    return {false, first};
}

void ConnectionShares::release(uid_t uid)
{
    const auto found = holdings_.find(uid);
    if (found == holdings_.end()) {
        return; // root, never counted
    }
    Holding& holding = found->second;
    // With a share of 3, going from 3 to 2 allows a new report; reaching 0 drops the entry, flag
    // included.
    if (--holding.connections == 0) {
        holdings_.erase(found);
    } else if (holding.connections < share_) {
        holding.refusalReported = false;
    }
}
