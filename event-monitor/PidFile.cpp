/*
 * Turns text into a process id and probes one with signal 0.
 */
#include "PidFile.h"

#include <signal.h>

namespace Kestrix {

int pidFromText(const std::string& text)
{
    return std::stoi(text);
}

bool isRunningProcess(int pid) noexcept
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace Kestrix
