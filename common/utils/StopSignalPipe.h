// The wake-up pipe of a program that stops on SIGINT, SIGQUIT and SIGTERM:
// its handler may only do what is safe in a signal handler, so it writes a
// byte to a pipe that the event loop watches.
#pragma once

namespace Utils {

struct StopSignalPipe {
    int readEnd = -1;
    int writeEnd = -1;
};

// Makes the pipe (non-blocking, closed on exec) once, then installs the
// handler of SIGINT, SIGQUIT and SIGTERM. The pipe lives as long as the
// process. Throws std::system_error naming what failed.
StopSignalPipe installStopSignalPipe(void (*handler)(int));

// One byte into the pipe; safe in a signal handler, keeps errno. A full
// pipe wakes the reader all the same, so a failed write is no error.
void wakeStopSignalPipe(int writeEnd) noexcept;

} // namespace Utils
