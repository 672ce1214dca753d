/*
 * Reads the command line twice, because the options of a command are known only once its word is
 * known. The first pass finds the command word and the general options and lets everything else
 * through; the second parses the leftover tokens against the general options plus those of the
 * command. After that the values are written into the command's members, and validate, execute and
 * printSuccess run in turn. Exceptions that leave this path end in runProgram, which prints them
 * and returns the failure status.
 */
#include "ProgramEntry.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/algorithm/string/join.hpp>
#include <boost/program_options.hpp>

#include "ConsoleNotices.h"
#include "HelpPrinter.h"
#include "KestrixCliException.h"
#include "OptionErrorText.h"
#include "VersionText.h"
#include "commands/CommandTable.h"
#include "configurators/HostJournal.h"
#include "core/CurrentException.h"
#include "core/Format.h"
#include "token/Application.h"
#include "utils/ConsoleColor.h"
#include "utils/ScopeGuard.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// The tokens of a pass that no option took, in command-line order;
// positional ones included, the command word left out.
std::vector<std::string> unrecognisedTokens(const po::parsed_options& parsed)
{
    // For "change-pin -t 5" the first pass sees "-t" as unregistered and "5" as positional, so the
    // result is "-t", "5". A general option such as --help is neither and is not passed on; it is
    // already in the options map.
    std::vector<std::string> tokens;
    for (const po::option& option : parsed.options) {
        if (option.string_key == "command") {
            continue;
        }
        if (option.unregistered || option.position_key != -1) {
            tokens.insert(tokens.end(), option.original_tokens.begin(), option.original_tokens.end());
        }
    }
    return tokens;
}

// An option error of the command line: its text, an empty line, the hint.
int reportOptionError(const Command& command, const std::string& text)
{
    std::cerr << Utils::red() << "Error: " << Utils::resetColor() << text << "\n" << std::endl;
    printHelpHint(command);
    return kFailure;
}

// The command is handed out through the reference, so that it belongs to runProgram and its end
// can be timed there, also when an exception leaves this function.
int runCommandLine(int argc, char* argv[], std::unique_ptr<Command>& command)
{
    // The two positional names stay out of general, which is the description the usage prints and
    // the second pass parses with.
    po::options_description hidden;
    hidden.add_options()("command", po::value<std::string>(), "")(
        "cmdargs", po::value<std::vector<std::string>>(), "command arguments");
    po::options_description general;
    general.add_options()("version", "Show current version string of kestrix")(
        "help,h", "Show help message. Use '<command> -h' to show help message for specific command.");
    hidden.add(general);
    po::positional_options_description positional;
    // The first positional token is the command word; -1 lets cmdargs take all the later ones.
    positional.add("command", 1).add("cmdargs", -1);

    const po::parsed_options firstPass =
        po::command_line_parser(argc, argv).options(hidden).positional(positional).allow_unregistered().run();
    po::variables_map options;
    po::store(firstPass, options);
    po::notify(options);

    if (options.count("version") != 0) {
        // The map holds just the options that were recognised, so size 1 means version came alone.
        // With a command word or --help beside it, the usage is printed and the run fails.
        if (options.size() == 1) {
            std::cout << kVersionText << std::endl;
            return kSuccess;
        }
        printUsage(general);
        return kFailure;
    }
    if (options.count("command") == 0) {
        printUsage(general);
        return options.count("help") != 0 ? kSuccess : kFailure;
    }

    const std::string word = options["command"].as<std::string>();
    command = makeCommand(word);
    if (!command) {
        std::cerr << Utils::red() << "Unsupported \"" << word << "\" command" << Utils::resetColor() << "\n"
                  << std::endl;
        printUsage(general);
        return kFailure;
    }

    // Added only now, so the usage printed for a missing or unsupported command lists the general
    // options alone.
    for (const auto& group : optionGroupList(command->options())) {
        general.add(group);
    }
    // There is no default constructor, and the result is needed after the try block, so an empty
    // one is made first and then assigned.
    po::parsed_options secondPass(&general);
    try {
        // No positional description is given, so a plain word that no option takes as its value
        // stays positional and turns up among the stray tokens below.
        secondPass = po::command_line_parser(unrecognisedTokens(firstPass))
                         .options(general)
                         .style(po::command_line_style::unix_style)
                         .allow_unregistered()
                         .run();
    } catch (const po::invalid_command_line_syntax& error) {
        // Only a missing value gets its own text and the help hint here. Other syntax errors go on
        // to runProgram, which prints them without the hint.
        if (error.kind() != po::invalid_syntax::missing_parameter) {
            throw;
        }
        return reportOptionError(
            *command, format("The required argument for option %1% is missing", error.get_option_name()));
    }
    // Goes into the same map as the first pass, so a --help found there still counts in the check
    // that follows.
    po::store(secondPass, options);

    // Answered before notify and the stray check, so help is shown even when a required option is
    // missing or an unknown one is present.
    if (options.count("help") != 0) {
        printCommandHelp(*command);
        return kSuccess;
    }
    // Writes the parsed values into the variables the command bound in buildOptions. It must come
    // before validate, which reads those members.
    po::notify(options);
    const std::vector<std::string> stray = po::collect_unrecognized(secondPass.options, po::include_positional);
    if (!stray.empty()) {
        return reportOptionError(*command, format("Unknown option(s) %1%", boost::algorithm::join(stray, ", ")));
    }

    // configure, reconfigure and unconfigure undo an interrupted run
    // themselves, and info says so in its report; the others only warn.
    const std::string_view name = command->name();
    if (name != "configure" && name != "reconfigure" && name != "unconfigure" && name != "info"
        && HostJournal::interruptedRunPending()) {
        printWarning(std::cerr, "The host is half-configured: a run of kestrix-cli was interrupted. Run kestrix-cli "
                                "reconfigure to undo it");
    }
    // Covers validate alone: an option error thrown by execute gets no help hint, only the error
    // line from runProgram.
    try {
        command->validate(options);
    } catch (const po::error& error) {
        return reportOptionError(*command, optionErrorText(error));
    }
    command->execute();
    command->printSuccess();
    std::cout << std::endl;
    return kSuccess;
}

} // namespace

// Throws the handled exception again to sort it by type, and gives null outside a handler or for
// another type. The pointer leads into the exception object, so use it only while the caller's
// handler is still running.
const KestrixCliException* currentCliException() noexcept
{
    const std::exception_ptr handled = std::current_exception();
    if (!handled) {
        return nullptr;
    }
    try {
        std::rethrow_exception(handled);
    } catch (const KestrixCliException& error) {
        return &error;
    } catch (...) {
        return nullptr;
    }
}

int runProgram(int argc, char* argv[])
{
    // Runs last, after the command is gone, whichever way the run ends.
    const Utils::ScopeGuard releaseApplication([] { Application::destroy(); });
    std::unique_ptr<Command> command;
    try {
        const int status = runCommandLine(argc, argv, command);
        command.reset();
        return status;
    } catch (...) {
        // The command is destroyed before the error is printed, and in any case before the guard
        // above destroys the Application.
        command.reset();
        // Tested first because po::error is itself a std::exception and would otherwise be printed
        // with its plain what() text.
        if (const auto* optionError = dynamic_cast<const po::error*>(currentException())) {
            printErrorLine(std::cerr, optionErrorText(*optionError));
        } else if (const std::exception* error = currentException()) {
            printErrorLine(std::cerr, error->what());
        } else {
            printRedLine(std::cerr, "An unknown error has occurred");
        }
        // Comes in addition to the error line above, for exceptions that carry a warning as well.
        if (const KestrixCliException* withWarning = currentCliException()) {
            printWarning(std::cerr, withWarning->warning());
        }
        return kFailure;
    }
}

} // namespace Kestrix
