// The adapter over libpam itself; reached only through makePamWrapper.
#pragma once

#include "PamWrapper.h"

namespace Pam::details {

// Adds no state of its own: the handle and both caches live in the base class, whose non-virtual
// methods call the prompts overridden here.
class PamWrapperImpl final : public PamWrapper {
public:
    explicit PamWrapperImpl(pam_handle_t* handle) noexcept : PamWrapper(handle) {}

    void setData(void* data, Cleanup cleanup) override;
    void* getData() const override;
    bool isGreeter() const override;
    void setItem(const void* const* value, int itemType) override;
    void clearItem(int itemType) override;
    std::string user() override;
    struct passwd passwd() override;
    std::string desktop() const override;
    void info(std::string_view text) noexcept override;
    void error(std::string_view text) noexcept override;
    void saveLoginInfo(uid_t uid, const Kestrix::LastLoginInfo& info) override;
    void removeLoginInfo(uid_t uid) override;
    std::string service() const override;
    Utils::SecureString promptPin(bool oldPin) override;
    Utils::SecureString promptNewPin() override;
    std::string promptTokenId() override;
    void clearAuthTok() override;

private:
    // Throws for every code except PAM_SUCCESS, so a code that is acceptable to a caller must be
    // handled before this.
    void check(int code) const;
    // Shared by info and error, which differ only in the style passed; it must not throw, as both
    // are noexcept.
    void message(int style, std::string_view text) noexcept;
};

} // namespace Pam::details
