// What collect-log gathers into its directory: logs, configuration files,
// the CRL files sssd uses, command outputs, the full host report and the
// system's identification; then the archive of it all.
#pragma once

#include <filesystem>
#include <string>

namespace Kestrix {

// Every match of the glob pattern, copied below the directory under its
// own absolute path.
void copyMatching(const std::filesystem::path& directory, const std::string& pattern);

// The command line's standard output into the file, when it exits with 0.
void writeCommandOutput(const std::string& commandLine, const std::filesystem::path& file);

// The CRL file into the directory under its file name, never over another.
void collectCrlFile(const std::filesystem::path& crlDirectory, const std::string& path);

// The whole collection into the directory and its archive at the output
// path (relative to the current directory), made with mask 007.
void collectLogs(const std::filesystem::path& directory, const std::string& outputPath);

} // namespace Kestrix
