/*
 * Works out free bytes and reserve from one fstatvfs call.
 */
#include "DiskRoom.h"

#include <sys/statvfs.h>

#include <algorithm>

std::optional<DiskRoom> diskRoomOf(int fd)
{
    struct statvfs fs{};
    if (::fstatvfs(fd, &fs) != 0) {
        return std::nullopt;
    }
    const std::uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    const std::uint64_t size = static_cast<std::uint64_t>(fs.f_blocks) * unit;
    // A 32 MiB file system reserves 2 MiB; from 64 MiB up, 4 MiB.
    return DiskRoom{static_cast<std::uint64_t>(fs.f_bavail) * unit, std::min(kDiskReserve, size / 16)};
}
