// How many connections each local user holds on the collector. The log
// socket is open to every user, so one user's programs get a share and no
// more: enough of them cannot crowd out everyone else's. Root is trusted
// with any number.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>

class ConnectionShares {
public:
    explicit ConnectionShares(std::size_t share) : share_(share) {}

    struct Admission {
        bool admitted;
        // A refusal, the first since the user last was under its share.
        bool reportRefusal;
    };

    // Counts the connection when the user is under its share.
    Admission admit(uid_t uid);
    // One of the user's admitted connections has gone.
    void release(uid_t uid);

    std::size_t share() const { return share_; }

private:
    struct Holding {
        std::size_t connections = 0;
        bool refusalReported = false;
    };

    std::size_t share_;
    std::map<uid_t, Holding> holdings_;
};
