// change-pin: the user PIN of one token changed at the console.
#pragma once

#include <string>

#include "commands/Command.h"

namespace Kestrix {

// The framework calls options, validate, execute and printSuccess on one and the same object,
// which carries the token identifier from parsing to execution.
class ChangePin : public Command {
public:
    static constexpr std::string_view kName = "change-pin";
    static constexpr std::string_view kDescription = "Changing the PIN-code on the token";

    void validate(const boost::program_options::variables_map& options) override;
    std::string_view name() const override { return kName; }
    std::string_view description() const override { return kDescription; }
    std::vector<std::string_view> examples() const override;
    void execute() override;
    void printSuccess() const override;

protected:
    OptionGroups buildOptions() override;

private:
    // Bound by address in buildOptions and filled by notify. Empty means the only inserted token
    // is used.
    std::string tokenId_;
};

} // namespace Kestrix
