// SIGINT ends the conversation: the handler only raises a flag, and every
// channel operation looks at it. Installed without SA_RESTART, so that a
// read waiting for an answer returns when the signal comes.
#pragma once

namespace LockPam {

// Throws std::runtime_error when the handler cannot be installed.
void installInterruptHandler();
bool interrupted() noexcept;

} // namespace LockPam
