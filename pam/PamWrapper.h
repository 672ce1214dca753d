// The module's one adapter over a PAM handle: module data, items, the user,
// the PAM environment, messages and prompts. It keeps the PIN and the token
// identifier once asked, so one transaction asks for each at most once,
// whichever flows and nested stacks need them.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <security/pam_modules.h>

#include "logininfo/LastLoginInfo.h"
#include "utils/SecureString.h"

namespace Pam {

// Every failing libpam call raises Pam::PamCodeException with its code.
class PamWrapper {
public:
    using Cleanup = void (*)(pam_handle_t*, void*, int);

    PamWrapper(const PamWrapper&) = delete;
    PamWrapper& operator=(const PamWrapper&) = delete;
    virtual ~PamWrapper();

    // The module's data of this handle, under the name "kestrix"; null when
    // none was set.
    virtual void setData(void* data, Cleanup cleanup) = 0;
    virtual void* getData() const = 0;
    // The services of the graphical logon: "fly-dm" and "lightdm".
    virtual bool isGreeter() const = 0;
    // The value is read from the address given.
    virtual void setItem(const void* const* value, int itemType) = 0;
    virtual void clearItem(int itemType) = 0;
    // The user's name as the passwd database spells it; PAM_USER is set to
    // that spelling.
    virtual std::string user() = 0;
    // The user's passwd entry (its strings stay libpam's). Kestrix::UserUnknown
    // without one.
    virtual struct passwd passwd() = 0;
    virtual std::string desktop() const = 0;
    // Shown to the user. When the conversation cannot show it, the adapter
    // waits two seconds and carries on.
    virtual void info(std::string_view text) noexcept = 0;
    virtual void error(std::string_view text) noexcept = 0;
    virtual void saveLoginInfo(uid_t uid, const Kestrix::LastLoginInfo& info) = 0;
    virtual void removeLoginInfo(uid_t uid) = 0;
    virtual std::string service() const = 0;
    // Through PAM_AUTHTOK (PAM_OLDAUTHTOK for the current PIN of a change):
    // an item an earlier module set is taken without asking.
    virtual Utils::SecureString promptPin(bool oldPin) = 0;
    // Asks twice; PAM_AUTHTOK_ERR when an answer is missing, PAM_TRY_AGAIN
    // when the two differ.
    virtual Utils::SecureString promptNewPin() = 0;
    virtual std::string promptTokenId() = 0;
    virtual void clearAuthTok() = 0;

    // The cached PIN, whatever the flag; asked for when there is none.
    Utils::SecureString pin(bool oldPin = false);
    // Always asks; the answer becomes the cached PIN.
    Utils::SecureString newPin();
    // Drops the cached PIN and PAM_AUTHTOK.
    void forgetPin();
    std::string tokenId();
    // Drops both caches; PAM items stay.
    void clearCache() noexcept;

    pam_handle_t* handle() const noexcept { return handle_; }

protected:
    explicit PamWrapper(pam_handle_t* handle) noexcept : handle_(handle) {}

private:
    pam_handle_t* const handle_;
    std::optional<Utils::SecureString> cachedPin_;
    std::optional<std::string> cachedTokenId_;
};

// The only way to make an adapter.
std::shared_ptr<PamWrapper> makePamWrapper(pam_handle_t* handle);

} // namespace Pam
