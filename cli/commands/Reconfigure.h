// reconfigure: the stored record changed as asked, the host's set-up taken
// down with its configuration files kept, and configured again from the
// new record; when that fails, the old record is applied again.
#pragma once

#include <string>

#include "commands/Command.h"
#include "core/GlobalConfig.h"

namespace Kestrix {

inline constexpr const char* kLocalUsersBackupPath = "/etc/kestrix/localAuthDesc.kestrix_backup";

class Reconfigure : public Command {
public:
    static constexpr std::string_view kName = "reconfigure";
    static constexpr std::string_view kDescription = "Edit the system's two-factor authentication settings";

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override
    {
        return {"", "--local", "--domain ipa --ca-cert /etc/ipa/ca.crt", "--use-system-gui yes"};
    }
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    GlobalConfig newRecord_;
    GlobalConfig oldRecord_;
    std::string caCertPath_;
    std::string domain_;
    std::string useSystemGui_;
    std::string successMessage_;
};

} // namespace Kestrix
