// The monitor's own copy of the login information it follows. The PAM
// module's file is used once and deleted; a worker restarted after a crash
// finds the copy instead and keeps watching the same token. A copy without
// a token identifier stands for a token logon whose record could not be
// read: its token counts as gone.
#pragma once

#include <filesystem>
#include <optional>

#include "logininfo/LastLoginInfo.h"

namespace Kestrix {

class FollowedLoginInfo {
public:
    explicit FollowedLoginInfo(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const noexcept { return path_; }

    // Replaced whole, readable by the user alone.
    void save(const LastLoginInfo& info) const;
    // Nothing when there is no copy. A copy that cannot be read or parsed
    // is logged and removed: nothing else would ever mend it.
    std::optional<LastLoginInfo> load() const;
    // No error when there is none.
    void remove() const;

private:
    std::filesystem::path path_;
};

} // namespace Kestrix
