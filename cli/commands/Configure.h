// configure: the host's configuration record written, then the system
// configurators run one by one (domain, PAM stacks, the event monitor's
// autostart, the display manager); a failure after the record was written
// rolls the whole host back through unconfigure.
#pragma once

#include <string>
#include <utility>

#include "commands/Command.h"
#include "core/GlobalConfig.h"

namespace Kestrix {

class Configure : public Command {
public:
    static constexpr std::string_view kName = "configure";
    static constexpr std::string_view kDescription =
        "Setting up a system to work with tokens using two-factor authentication";

    Configure() = default;
    // Applies the record as it is, never validated; the rollback keeps the
    // configuration files when asked to (reconfigure's runs).
    Configure(GlobalConfig record, bool keepConfOnRollback)
        : record_(std::move(record)), keepConfOnRollback_(keepConfOnRollback)
    {
    }

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override
    {
        return {"--local", "--local --use-system-gui yes", "--domain ipa",
                "--domain ad --ca-cert ./path/to/ca/carts.pem"};
    }
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    void runConfigurators() const;

    std::string caCertPath_;
    std::string useSystemGui_;
    GlobalConfig record_;
    bool keepConfOnRollback_ = false;
};

namespace details {
// The help texts configure and reconfigure share.
extern const char* const kUseSystemGuiText;
extern const char* const kDomainText;
} // namespace details

} // namespace Kestrix
