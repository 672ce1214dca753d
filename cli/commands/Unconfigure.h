// unconfigure: every system configurator takes its change back and, unless
// told to keep them, the suite's configuration and runtime files go. Also
// the rollback of configure and the first half of reconfigure.
#pragma once

#include "commands/Command.h"

namespace Kestrix {

class Unconfigure : public Command {
public:
    static constexpr std::string_view kName = "unconfigure";
    static constexpr std::string_view kDescription =
        "Return the system to original state. Disable two-factor authentication";

    Unconfigure() = default;
    // keepConf: /etc/kestrix and the runtime files stay and the local
    // account records are not read. silent: no question, no removal lines,
    // and a configuration file that cannot be read is an error.
    Unconfigure(bool keepConf, bool silent) noexcept : keepConf_(keepConf), silent_(silent) {}

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override { return {""}; }
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    bool keepConf_ = false;
    bool silent_ = false;
};

} // namespace Kestrix
