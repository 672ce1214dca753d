// info: the report of the host's two-factor set-up on the console.
#pragma once

#include "commands/Command.h"

namespace Kestrix {

class Info : public Command {
public:
    static constexpr std::string_view kName = "info";
    static constexpr std::string_view kDescription =
        "Show application configuration and account records on the PC and tokens";

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override { return {"", "--verbose"}; }
    // Failures of the report are its error lines: the command still succeeds.
    void execute() override;
    void printSuccess() const override {}

protected:
    OptionGroups buildOptions() override;

private:
    bool verbose_ = false;
};

} // namespace Kestrix
