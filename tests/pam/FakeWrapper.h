// A handle adapter without libpam for the module's pieces that only show
// texts: it records what would have reached the user.
#pragma once

#include <string>
#include <vector>

#include "PamWrapper.h"

// Stands in for the PAM handle by appending the texts passed to info and error to two public
// vectors, while the other overrides drop their arguments or return fixed or empty values.
class FakeWrapper final : public Pam::PamWrapper {
public:
    FakeWrapper() : PamWrapper(nullptr) {}

    // Nothing here clears the two lists, so an instance used twice still holds the earlier texts.
    std::vector<std::string> errors;
    std::vector<std::string> information;

    // The pointer is not kept and its cleanup is not run, so getData returns null even after this
    // call.
    void setData(void*, Cleanup) override {}
    void* getData() const override { return nullptr; }
    bool isGreeter() const override { return false; }
    void setItem(const void* const*, int) override {}
    void clearItem(int) override {}
    std::string user() override { return "alice"; }
    // Value-initialized: the uid is 0 and the string pointers are null, whatever user returns.
    struct passwd passwd() override { return {}; }
    std::string desktop() const override { return {}; }
    // The view is copied into a string, as its buffer may not outlive the call.
    void info(std::string_view text) noexcept override { information.emplace_back(text); }
    void error(std::string_view text) noexcept override { errors.emplace_back(text); }
    void saveLoginInfo(uid_t, const Kestrix::LastLoginInfo&) override {}
    void removeLoginInfo(uid_t) override {}
    std::string service() const override { return "login"; }
    Utils::SecureString promptPin(bool) override { return {}; }
    Utils::SecureString promptNewPin() override { return {}; }
    std::string promptTokenId() override { return {}; }
    void clearAuthTok() override {}
};
