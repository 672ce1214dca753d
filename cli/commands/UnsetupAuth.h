// unsetup-auth: what setup-auth made for one user taken away again: the
// host's record, the token's record and the key pair or strong-password
// object behind it; a user whose password was the strong one gets a new
// password from the administrator.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "token/Token.h"
#include "token/TokenUsers.h"
#include "utils/SecureString.h"

namespace Kestrix {

class UnsetupAuth : public Command {
public:
    static constexpr std::string_view kName = "unsetup-auth";
    static constexpr std::string_view kDescription = "Disable two-factor authentication for users";

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override;
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    // The record of the login for the domain, else for the host id (this
    // host's when none was given).
    std::optional<TokenUserDesc> findTokenRecord(const std::vector<TokenUserDesc>& users, const std::string& domain);
    void removeHostRecord();
    void removeTokenRecord(Token& token);

    std::string login_;
    std::string domain_;
    std::string hostId_;
    Utils::SecureString pin_;
    std::optional<std::string> tokenId_;
    std::optional<std::string> domainAdmin_;
    bool ignoreToken_ = false;
    bool keepCertAndKey_ = false;
    bool onlyOnToken_ = false;
    std::shared_ptr<Token> token_;
};

} // namespace Kestrix
