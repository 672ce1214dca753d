// The suite's own files under /etc, which decide who must log on with a
// token: read only when nobody but root can have put them there, and never
// waited for (a FIFO or a device at the path answers at once, as a refusal).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "utils/FileDescriptor.h"

namespace Utils {

// What a file of the suite may hold at most.
inline constexpr std::size_t kMaxTrustedFileSize = 16 * 1024 * 1024;

// The file opened without following a link at its name and without waiting
// for a writer; throws "Can't read \"<path>\" file: <reason>" unless it is a
// regular file owned by root that neither group nor others may write, of at
// most kMaxTrustedFileSize bytes.
FileDescriptor openTrustedFile(const std::filesystem::path& path);

// The whole content of such a file, with the same errors.
std::string readTrustedFile(const std::filesystem::path& path);

} // namespace Utils
