#include "managers/LayoutSwitchKeys.h"

#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>

#include "managers/GroupSwitchOptions.h"
#include "managers/KeyBoardManager.h"

namespace Managers {
namespace {

// Presses whose key sequence text does not name the combination they
// complete: a modifier on its own, Meta with Shift. The bare Return key is
// not among them: it submits the PIN and must never switch the layout.
const QHash<int, QString>& layoutSwitchKeys()
{
    static const QHash<int, QString> keys{
        {static_cast<int>(Qt::AltModifier), QStringLiteral("Alt+Shift")},
        {static_cast<int>(Qt::ShiftModifier), QStringLiteral("Alt+Shift")},
        {static_cast<int>(Qt::MetaModifier | Qt::ShiftModifier) | Qt::Key_Meta, QStringLiteral("Alt+Shift")},
        {static_cast<int>(Qt::MetaModifier), QStringLiteral("Meta+Space")},
    };
    return keys;
}

} // namespace

void switchLayoutOnKey(const QKeyEvent& event, KeyBoardManager& manager)
{
    // A held combination repeats its last key many times a second; only the
    // press itself switches, or the next key lands in a layout left to chance.
    if (event.isAutoRepeat()) {
        return;
    }
    const int value = static_cast<int>(event.modifiers()) | event.key();
    const QString text = QKeySequence(value).toString(QKeySequence::PortableText);
    const auto known = layoutSwitchKeys().constFind(value);
    // A copy: a switch may hand the manager new combinations.
    const std::set<QString> combinations = manager.switchCombinations();
    for (const QString& combination : combinations) {
        const GroupSwitchOption* option = findGroupSwitchCombination(combination);
        if ((option != nullptr && completesGroupSwitch(*option, event)) ||
            (known != layoutSwitchKeys().constEnd() && *known == combination) || text.contains(combination)) {
            manager.switchLayout();
        }
    }
}

} // namespace Managers
