/*
 * Checks the name of the output archive before any work is done, then gathers the logs by way of a
 * temporary directory. The checks run from the general to the particular, so each failure gets the
 * message that fits it best.
 */
#include "commands/CollectLog.h"

#include <filesystem>
#include <iostream>

#include "Checks.h"
#include "commands/utils/ArchiveFormats.h"
#include "commands/utils/LogCollection.h"
#include "commands/utils/TemporaryDirectory.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "utils/ConsoleColor.h"

namespace Kestrix {

namespace po = boost::program_options;

Command::OptionGroups CollectLog::buildOptions()
{
    po::options_description general;
    general.add_options()("output,o", po::value<std::string>(&output_)->value_name(valueName("archive.tar.xz")),
                          "Path to archive where output will be saved. Supported archive extensions: .tar.xz, "
                          ".tar.gz, .tar.bz2, .zip.");
    return {{"General options", general}};
}

void CollectLog::validate(const po::variables_map&)
{
    // Must come first: an empty path has no extension either and would get the less fitting
    // message below.
    if (output_.empty()) {
        throw BadArgumentsError("No filename was provided for option --output");
    }
    // Looks at the last suffix only: "log" fails here, while "log.tar.xz" passes with ".xz" and is
    // judged by archiveExtension next.
    if (std::filesystem::path(output_).extension().empty()) {
        throw BadArgumentsError("Archive extension is required");
    }
    if (archiveExtension(output_).empty()) {
        std::string formats;
        // The separator goes before every name but the first. Inside the loop the variable hides
        // the format function, which is called only after it.
        for (const std::string& format : availableArchiveFormats()) {
            formats += (formats.empty() ? "" : ", ") + format;
        }
        throw BadArgumentsError(format("Unsupported archive extension.\nCheck if the appropriate compression "
                                       "utilities are installed.\nSupported extensions: %1%.",
                                       formats));
    }
}

void CollectLog::execute()
{
    checkRunAsRoot();
    // Created only after the root check, and kept alive until collectLogs has returned, since that
    // call is given its path.
    const TemporaryDirectory directory("kestrix_log-");
    collectLogs(directory.path(), output_);
}

void CollectLog::printSuccess() const
{
    std::cout << Utils::green() << "Log collected successfully" << Utils::resetColor();
}

} // namespace Kestrix
