// A domain user's password set with the domain administrator's rights: the
// administrator's Kerberos ticket obtained for one action and given up
// afterwards, the password set through the directory's own tools.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/GlobalConfig.h"
#include "utils/SecureString.h"

namespace Kestrix {

enum class DomainAction {
    SetPreparedPassword = 0, // the password member as it is
    SetEnteredPassword = 1,  // asked of the administrator, three attempts
};

class DomainActionExecutor {
public:
    DomainActionExecutor() = default;
    DomainActionExecutor(const DomainActionExecutor&) = delete;
    DomainActionExecutor& operator=(const DomainActionExecutor&) = delete;
    virtual ~DomainActionExecutor() = default;

    // Whether the password change needs the administrator's password even
    // with a ticket.
    virtual bool needsAdminPassword() const = 0;
    // Sets the user's password to the password member; throws on failure.
    virtual void setPassword() = 0;

    // Asks for what is missing of the administrator's credentials, runs the
    // action and destroys a ticket it made. SetupError on failure.
    void execute(DomainAction action);

    bool hasAdminTicket() const;
    bool obtainAdminTicket() const;
    bool destroyAdminTicket() const;

    // Set by the commands; the executor asks for the administrator's ones
    // that are missing and keeps the answers for its lifetime.
    std::optional<std::string> login;
    std::optional<std::string> domain;
    std::optional<Utils::SecureString> password;
    std::optional<std::string> adminLogin;
    std::optional<Utils::SecureString> adminPassword;
    // Set once the directory took the new password: a failure after that
    // must not undo what holds it.
    bool passwordChanged = false;

private:
    void setEnteredPassword();
};

// Empty for DomainType::None. SetupError when an Active Directory host
// lacks the LDAP tools.
std::unique_ptr<DomainActionExecutor> makeDomainActionExecutor(DomainType type);

namespace details {

class AdDomainActionExecutor : public DomainActionExecutor {
public:
    bool needsAdminPassword() const override { return true; }
    void setPassword() override;
};

class IpaDomainActionExecutor : public DomainActionExecutor {
public:
    bool needsAdminPassword() const override { return false; }
    void setPassword() override;
};

} // namespace details
} // namespace Kestrix
