// collect-log: logs, configuration and the full host report in one archive
// for a support case.
#pragma once

#include <string>

#include "commands/Command.h"

namespace Kestrix {

class CollectLog : public Command {
public:
    static constexpr std::string_view kName = "collect-log";
    static constexpr std::string_view kDescription = "Collecting system logs and configuration files";

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override { return {"-o log.tar.xz"}; }
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    std::string output_;
};

} // namespace Kestrix
