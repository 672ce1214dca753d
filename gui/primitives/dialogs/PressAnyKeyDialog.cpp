/*
 * Swaps in a SIGTERM handler that only sets a flag, runs the pop-up's own event loop, then puts
 * the previous handler back and raises the signal if the flag is set.
 */
#include "primitives/dialogs/PressAnyKeyDialog.h"

#include <signal.h>

#include <atomic>

namespace {

// Set from the signal handler, hence lock-free; never cleared.
std::atomic<bool> terminationHeldBack{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void holdBackTermination(int)
{
    terminationHeldBack.store(true, std::memory_order_relaxed);
}

} // namespace

PressAnyKeyDialog::PressAnyKeyDialog(QWidget* parent) : QDialog(parent, Qt::Popup)
{
    setFixedSize(0, 0);
}

void PressAnyKeyDialog::keyPressEvent(QKeyEvent*) { accept(); }

void PressAnyKeyDialog::waitForAnyKey()
{
    struct sigaction holding = {};
    holding.sa_handler = holdBackTermination;
    ::sigemptyset(&holding.sa_mask);
    // Restartable system calls that the signal interrupts carry on instead of failing with EINTR.
    holding.sa_flags = SA_RESTART;
    struct sigaction previous = {};
    ::sigaction(SIGTERM, &holding, &previous);

    PressAnyKeyDialog dialog;
    dialog.exec();

    ::sigaction(SIGTERM, &previous, nullptr);
    if (terminationHeldBack.load(std::memory_order_relaxed)) {
        ::raise(SIGTERM);
    }
}
