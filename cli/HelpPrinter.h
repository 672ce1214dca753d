// The usage, the help of one command and the hint that points to it, on
// standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/program_options/options_description.hpp>

#include "commands/Command.h"

namespace Kestrix {

// The map's groups in key order.
std::vector<boost::program_options::options_description> optionGroupList(const Command::OptionGroups& groups);

void printUsage(const boost::program_options::options_description& general);
void printCommandHelp(Command& command);
void printHelpHint(const Command& command);

// The three shown groups the map holds, in their fixed order, an empty line
// between two; whether any was printed.
bool printOptionGroups(const Command::OptionGroups& groups);
void printOptionGroup(const Command::OptionGroups& groups, const std::string& groupName);

// Eight blanks before the text and after each of its line feeds.
std::string formatDescription(std::string_view text);

// The running program's full path, as the kernel knows it.
std::string programPath();

} // namespace Kestrix
