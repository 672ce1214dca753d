// What a screen saver inherits from whoever started it is not to be
// trusted: an ignored SIGCHLD makes the kernel reap the PAM helper, whose
// exit status is then lost, and a closed standard descriptor hands its
// number to the first pipe opened, where a later write to "standard
// output" lands.
#pragma once

namespace LockScreen {

// Every signal back to its default action and unblocked; descriptors 0, 1
// and 2 on /dev/null where they were closed.
void resetInheritedState() noexcept;

} // namespace LockScreen
