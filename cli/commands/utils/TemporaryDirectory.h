// A private directory for one run (mode 0700), removed with all it holds
// when the owner ends.
#pragma once

#include <filesystem>
#include <string>

namespace Kestrix {

class TemporaryDirectory {
public:
    // Below the system's temporary directory, named prefix + six random
    // characters. std::runtime_error when it cannot be made.
    explicit TemporaryDirectory(const std::string& prefix);
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory();

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace Kestrix
