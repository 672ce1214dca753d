// setup-auth: one user registered for logon with a token, by a certificate
// whose key pair is on it or by a strong password kept on it, in the
// token's users description and, for local accounts, in the host's records.
// The records and strong-password objects are put back when a later step
// fails.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "commands/Command.h"
#include "core/GlobalConfig.h"
#include "token/LocalUsers.h"
#include "token/Token.h"
#include "token/TokenUsers.h"
#include "utils/SecureString.h"

namespace Kestrix {

class SetupAuth : public Command {
public:
    static constexpr std::string_view kName = "setup-auth";
    static constexpr std::string_view kDescription = "Setting up two-factor authentication for users";

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override;
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    bool isDomainAccount() const { return !domain_.empty(); }
    void checkLocalAccount() const;
    Token::ObjectId prepareCertificate(Token& token);
    void setStrongPassword(const Utils::SecureString& password, DomainType domainType) const;
    void warnAfterPasswordChange(const std::string& failure) const;

    LocalUserDesc localRecord_;
    TokenUserDesc tokenRecord_;
    std::string login_;
    Utils::SecureString pin_;
    std::optional<std::string> tokenId_;
    std::string certPath_;
    std::string domain_;
    std::optional<std::string> domainAdmin_;
    int expireDays_ = -1;
    bool strongPassword_ = false;
    std::string certificate_;
};

} // namespace Kestrix
