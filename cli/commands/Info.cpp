/*
 * Runs the set-up report: validate keeps the one flag in verbose_, and execute passes it, with a
 * printer over standard output and standard error, to a DescriptionGenerator that does the work.
 */
#include "commands/Info.h"

#include <iostream>

#include "ConsolePrinter.h"
#include "commands/utils/DescriptionGenerator.h"

namespace Kestrix {

namespace po = boost::program_options;

Command::OptionGroups Info::buildOptions()
{
    po::options_description general;
    general.add_options()("verbose,v", "Show some extra info (e.g. host id, certificate body)");
    return {{"General options", general}};
}

void Info::validate(const po::variables_map& options)
{
    verbose_ = options.count("verbose") != 0;
}

void Info::execute()
{
    ConsolePrinter printer(std::cout, std::cerr);
    DescriptionGenerator(printer, true, verbose_).generate();
}

} // namespace Kestrix
