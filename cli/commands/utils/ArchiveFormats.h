// The archive formats the host's tools can write, and the archiver runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Kestrix {

// ".zip", ".tar.xz", ".tar.gz", ".tar.bz2" in this order, each when its
// tool (zip, xz, gzip, bzip2) is present.
std::vector<std::string> availableArchiveFormats();

// The first available format the path ends with, or empty.
std::string archiveExtension(const std::string& path);

// Packs the directory's content into the archive (an absolute path) in the
// format of the extension. The archiver gets its arguments one by one, no
// shell; its output is dropped, its errors go to our standard error.
// FileIOError when it fails.
void createArchive(const std::filesystem::path& directory, const std::filesystem::path& archive,
                   const std::string& extension);

} // namespace Kestrix
