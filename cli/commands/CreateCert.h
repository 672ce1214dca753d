// create-cert: a new key pair on a token, and for it a certificate request
// or a self-signed certificate written as PEM to a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "token/DistinguishedName.h"
#include "token/KeyAlgorithm.h"
#include "utils/SecureString.h"

namespace Kestrix {

class CreateCert : public Command {
public:
    static constexpr std::string_view kName = "create-cert";
    static constexpr std::string_view kDescription = "Create a self-signed certificate or certificate signing request";

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override;
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    KeyAlgorithm algorithm_ = KeyAlgorithm::rsa;
    bool selfSigned_ = false;
    std::string output_;
    Utils::SecureString pin_;
    std::optional<std::string> tokenId_;
    std::uint32_t days_ = 0;
    DistinguishedName subject_;
    std::vector<std::string> dnArguments_;
};

} // namespace Kestrix
