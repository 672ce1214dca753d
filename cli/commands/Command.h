// The interface of the tool's commands: the framework parses the command
// line against a command's option groups, then runs validate, execute and
// printSuccess in this order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

namespace Kestrix {

class Command {
public:
    // Group name to options. Help shows "General options",
    // "Local-specific options" and "Domain-specific options"; groups under
    // other names are parsed but never shown.
    using OptionGroups = std::map<std::string, boost::program_options::options_description>;

    virtual ~Command() = default;
    // Checks the parsed options and fills the command's members.
    virtual void validate(const boost::program_options::variables_map& options) = 0;
    virtual std::string_view name() const = 0;
    virtual std::string_view description() const = 0;
    // Argument lines shown after the command word in the help.
    virtual std::vector<std::string_view> examples() const = 0;
    virtual void execute() = 0;
    // On standard output, without a line feed.
    virtual void printSuccess() const = 0;

    // Built on the first call, the same map afterwards.
    const OptionGroups& options();

protected:
    Command() = default;
    virtual OptionGroups buildOptions() = 0;

private:
    std::optional<OptionGroups> options_;
};

// "<name>", or empty for an empty name: the parameter text of an option in
// the help.
std::string valueName(const std::string& name);

} // namespace Kestrix
