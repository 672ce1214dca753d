#include "ConsoleNotices.h"

#include <iostream>

#include "utils/ConsoleColor.h"

namespace Kestrix {

void printWarning(std::ostream& stream, std::string_view text)
{
    stream << Utils::yellow() << "Warning: " << Utils::resetColor() << text << std::endl;
}

void printErrorLine(std::ostream& stream, std::string_view text)
{
    stream << Utils::red() << "Error: " << Utils::resetColor() << text << std::endl;
}

void printRedLine(std::ostream& stream, std::string_view text)
{
    stream << Utils::red() << text << Utils::resetColor() << std::endl;
}

void consoleTextHandler(const char* text)
{
    std::cout << text << std::endl;
}

} // namespace Kestrix
