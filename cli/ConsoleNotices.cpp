/*
 * Writes one-line notices, passing each text through printableLines. The colour sequences are
 * added outside that call, since it would turn their escape characters into visible text.
 * std::endl flushes every notice as soon as it is written.
 */
#include "ConsoleNotices.h"

#include <iostream>

#include "utils/ConsoleColor.h"
#include "utils/PrintableText.h"

namespace Kestrix {

void printWarning(std::ostream& stream, std::string_view text)
{
    stream << Utils::yellow() << "Warning: " << Utils::resetColor() << Utils::printableLines(text) << std::endl;
}

void printErrorLine(std::ostream& stream, std::string_view text)
{
    stream << Utils::red() << "Error: " << Utils::resetColor() << Utils::printableLines(text) << std::endl;
}

void printRedLine(std::ostream& stream, std::string_view text)
{
    stream << Utils::red() << Utils::printableLines(text) << Utils::resetColor() << std::endl;
}

void consoleTextHandler(const char* text)
{
    std::cout << Utils::printableLines(text) << std::endl;
}

} // namespace Kestrix
