// Room on the file system that holds the log. A nearly full file system
// takes other services down with it, so below a small reserve only the
// records that come first are written: root's and those of the suite's
// programs.
#pragma once

#include <cstdint>
#include <optional>

// The free bytes and the reserve of the file system behind the descriptor;
// nothing when it cannot be told.
struct DiskRoom {
    std::uint64_t available;
    std::uint64_t reserve;

    bool belowReserve() const { return available < reserve; }
};

std::optional<DiskRoom> diskRoomOf(int fd);

// The reserve: 4 MiB, or a sixteenth of a smaller file system.
inline constexpr std::uint64_t kDiskReserve = 4 * 1024 * 1024;
