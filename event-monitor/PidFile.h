// The PID file that marks the session's running event monitor.
#pragma once

#include <string>

namespace Kestrix {

// The number at the start of the file's text (blanks skipped, a sign
// allowed, the rest ignored). Throws std::invalid_argument or
// std::out_of_range for text that holds none.
int pidFromText(const std::string& text);

// Only a positive id names one process: kill() with 0 or a negative id
// would probe a whole process group and succeed for our own.
bool isRunningProcess(int pid) noexcept;

} // namespace Kestrix
