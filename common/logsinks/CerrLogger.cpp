/*
 * Writes each line to standard error with a newline, flushed at once.
 */
#include "logsinks/CerrLogger.h"

#include <iostream>

namespace Kestrix {

void CerrLogger::write(const std::string& line)
{
    std::cerr << line << '\n' << std::flush;
}

} // namespace Kestrix
