// Password ageing of one local account: the user's tcb shadow file edited in
// place where the host keeps one, else the system's passwd program.
#pragma once

#include <shadow.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Kestrix {

class PasswordConfig {
public:
    // Decides once whether the user has a tcb shadow file; a status query
    // that fails for another reason than a missing path throws.
    explicit PasswordConfig(std::string login);

    // The password must be changed at the next logon. SetupError.
    void markPasswordExpired();
    // Maximum password age in days, -1 for none; passed on unchanged.
    // SetupError.
    void setUpPasswdExpiration(int days);

    // Rewrites the single entry of the tcb shadow file after the change,
    // under the system's shadow lock. The old file stays whole until the
    // new one is on disk. KestrixException.
    void updateShadowEntry(const std::function<void(spwd&)>& change);

    const std::filesystem::path& shadowPath() const noexcept { return shadowPath_; }

private:
    void runPasswd(const std::vector<std::string>& arguments, const char* failure) const;

    std::string user_;
    std::filesystem::path shadowPath_;
};

} // namespace Kestrix
