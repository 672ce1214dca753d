// SIGINT ends the conversation: the handler only raises a flag, and every
// channel operation looks at it. Installed without SA_RESTART, so that a
// wait for an answer returns when the signal comes.
#pragma once

namespace LockPam {

// Throws std::runtime_error when the handler cannot be installed.
void installInterruptHandler();
bool interrupted() noexcept;
// Waits until the descriptor has something to read (or its end, or an
// error) and gives true, or until SIGINT has come and gives false. SIGINT is
// held back except during the wait itself, so that one arriving between a
// look at the flag and the wait is not lost to a read that blocks for good.
bool waitUntilReadable(int descriptor);

} // namespace LockPam
