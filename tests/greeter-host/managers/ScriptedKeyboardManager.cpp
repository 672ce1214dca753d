/*
 * Steps through a fixed list of layouts by index, logging each call before acting on it.
 */
#include "ScriptedKeyboardManager.h"

#include <stdexcept>

namespace GreeterHost {

ScriptedKeyboardManager::ScriptedKeyboardManager(const QStringList& layouts, CallLog& log)
    : layouts_(layouts), log_(log)
{
    // Both at() and the modulo in changeLayout need a non-empty list.
    if (layouts_.isEmpty()) {
        throw std::invalid_argument("a keyboard manager needs a layout");
    }
}

QString ScriptedKeyboardManager::getCurrentLayout() const
{
    log_.add("getCurrentLayout");
    return layouts_.at(current_);
}

void ScriptedKeyboardManager::changeLayout()
{
    log_.add("changeLayout");
    // With two layouts, index 1 gives (1 + 1) % 2 = 0, the first again.
    current_ = (current_ + 1) % layouts_.size();
    emit layoutChanged(layouts_.at(current_));
}

} // namespace GreeterHost
