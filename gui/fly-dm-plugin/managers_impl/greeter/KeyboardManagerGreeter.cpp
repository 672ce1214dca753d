/*
 * Forwards layout queries and switches to the display manager's keyboard manager and repeats its
 * layoutChanged signal, so a switch becomes known to the logon flow only through that signal.
 */
#include "fly-dm-plugin/managers_impl/greeter/KeyboardManagerGreeter.h"

#include <KeyboardManager.h>

namespace Managers {

KeyboardManagerGreeter::KeyboardManagerGreeter(KeyboardManager* keyboard) : keyboard_(keyboard)
{
    connect(keyboard_, &KeyboardManager::layoutChanged, this, &KeyBoardManager::layoutChanged);
}

QString KeyboardManagerGreeter::currentLayout() { return keyboard_->getCurrentLayout(); }

void KeyboardManagerGreeter::switchLayout() { keyboard_->changeLayout(); }

const std::set<QString>& KeyboardManagerGreeter::switchCombinations() { throw "not implemented"; }

} // namespace Managers
