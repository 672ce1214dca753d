// reconfigure: the stored record changed as asked and the parts of the
// host's set-up that follow from it (domain, display manager) redone, with
// the PAM stacks loading the module all along; when that fails or is
// interrupted, every file comes back as it was before the run.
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
    void applyNewRecord() const;

    GlobalConfig newRecord_;
    GlobalConfig oldRecord_;
    std::string caCertPath_;
    std::string domain_;
    std::string useSystemGui_;
    std::string successMessage_;
    // No option given: everything is written again from the stored record.
    bool repairRun_ = false;
};

} // namespace Kestrix
