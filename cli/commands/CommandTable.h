// The tool's commands by their words, in the order the usage lists them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/Command.h"

namespace Kestrix {

// (word, description) pairs.
std::vector<std::pair<std::string_view, std::string_view>> commandList();
// A new command for the exact word; null for any other.
std::unique_ptr<Command> makeCommand(std::string_view word);

} // namespace Kestrix
