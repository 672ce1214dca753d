// The tool's command lines as an administrator may type them: a command
// (picked by the first byte) and NUL-separated arguments, parsed against the
// command's options as the program does. Every option error gets its text,
// which names the value as typed; where no argument holds a '%', it is the
// text Boost.Program_options gives itself.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "HelpPrinter.h"
#include "OptionErrorText.h"
#include "commands/CommandTable.h"

namespace po = boost::program_options;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const kCommands[] = {"setup-auth",  "unsetup-auth", "create-cert", "change-pin", "info",
                                            "collect-log", "configure",    "reconfigure", "unconfigure"};
    FuzzInput input(data, size);
    const char* word = kCommands[input.byte() % (sizeof kCommands / sizeof kCommands[0])];
    std::vector<std::string> arguments;
    bool placeholder = false;
    while (!input.empty() && arguments.size() < 16) {
        arguments.push_back(input.text());
        placeholder = placeholder || arguments.back().find('%') != std::string::npos;
    }

    const auto command = Kestrix::makeCommand(word);
    check(command != nullptr);
    po::options_description options;
    for (const auto& group : Kestrix::optionGroupList(command->options())) {
        options.add(group);
    }
    try {
        po::variables_map values;
        po::store(po::command_line_parser(arguments)
                      .options(options)
                      .style(po::command_line_style::unix_style)
                      .allow_unregistered()
                      .run(),
                  values);
        po::notify(values);
    } catch (const po::error& error) {
        const std::string text = Kestrix::optionErrorText(error);
        check(!text.empty());
        if (!placeholder) {
            check(text == error.what());
        }
    } catch (const std::exception&) {
        // A value parser's own refusal.
    }
    return 0;
}
