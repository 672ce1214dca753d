/*
 * Composes the tool's help on standard output from the command table and from what a Command
 * supplies. printUsage and printCommandHelp both go through printOptionGroups, which picks groups
 * by name and hands each to printOptionGroup. formatDescription leaves its last line open, so its
 * callers write the line feeds that end an entry or separate two.
 */
#include "HelpPrinter.h"

#include <array>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands/CommandTable.h"
#include "utils/ConsoleColor.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

// Both a filter and an order: a group whose key is not spelled exactly like one of these is
// skipped without a message.
constexpr std::array<const char*, 3> kShownGroups = {"General options", "Local-specific options",
                                                     "Domain-specific options"};

// Text between the bold sequence and the reset.
struct Bold {
    std::string_view text;
};

std::ostream& operator<<(std::ostream& stream, const Bold& bold)
{
    return stream << Utils::resetColor(Utils::ColorStyle::Bold) << bold.text << Utils::resetColor();
}

} // namespace

std::string programPath()
{
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    // The error_code overload keeps an unreadable /proc from throwing, so help still appears, with
    // the bare program name in place of the path.
    return error ? std::string("kestrix-cli") : path.string();
}

std::string formatDescription(std::string_view text)
{
    constexpr std::string_view kIndent = "        ";
    std::string formatted(kIndent);
    for (const char c : text) {
        formatted += c;
        if (c == '\n') {
            // "a\nb" becomes two lines of eight blanks and a letter, with no line feed after the
            // b; a text ending in a line feed leaves a last line of blanks.
            formatted += kIndent;
        }
    }
    return formatted;
}

std::vector<po::options_description> optionGroupList(const Command::OptionGroups& groups)
{
    std::vector<po::options_description> list;
    for (const auto& [name, group] : groups) {
        list.push_back(group);
    }
    return list;
}

void printOptionGroup(const Command::OptionGroups& groups, const std::string& groupName)
{
    // at() throws std::out_of_range for an unknown name; printOptionGroups checks the key before
    // it calls.
    const po::options_description& group = groups.at(groupName);
    std::cout << Bold{groupName + ":"} << "\n";
    const auto& options = group.options();
    for (std::size_t i = 0; i < options.size(); ++i) {
        const po::option_description& option = *options[i];
        std::cout << "    " << Bold{option.format_name()} << " " << option.format_parameter() << "\n"
                  << formatDescription(option.description());
        if (i + 1 < options.size()) {
            std::cout << "\n";
        }
    }
    // Ends the last description's open line, so a further "\n" from a caller shows as an empty
    // line.
    std::cout << std::endl;
}

bool printOptionGroups(const Command::OptionGroups& groups)
{
    bool printed = false;
    for (const char* name : kShownGroups) {
        if (groups.count(name) == 0) {
            continue;
        }
        if (printed) {
            std::cout << "\n";
        }
        printOptionGroup(groups, name);
        printed = true;
    }
    return printed;
}

void printUsage(const po::options_description& general)
{
    std::cout << Bold{"Usage:"} << "\n"
              << "    " << programPath() << " <command> [options]\n\n"
              << Bold{"Supported commands:"} << "\n";
    const auto commands = commandList();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::cout << "    " << Bold{commands[i].first} << "\n" << formatDescription(commands[i].second);
        if (i + 1 < commands.size()) {
            std::cout << "\n";
        }
    }
    // The first line feed ends the last command's description, the second makes the empty line
    // before the options.
    std::cout << "\n\n";
    // The key has to match an entry of kShownGroups, or the usage would silently lack its general
    // options.
    printOptionGroups({{"General options", general}});
    std::cout.flush();
}

void printCommandHelp(Command& command)
{
    std::cout << Bold{"Description:"} << "\n"
              << "    " << command.description() << "\n\n";
    if (printOptionGroups(command.options())) {
        std::cout << "\n";
    }
    const auto examples = command.examples();
    if (!examples.empty()) {
        std::cout << Bold{"Example of usage:"} << "\n";
        const std::string path = programPath();
        for (const auto example : examples) {
            std::cout << "    " << path << " " << command.name() << " " << example << "\n";
        }
    }
    std::cout.flush();
}

void printHelpHint(const Command& command)
{
    std::cout << "Use '" << programPath() << " " << command.name() << " --help' to see available options"
              << std::endl;
}

} // namespace Kestrix
