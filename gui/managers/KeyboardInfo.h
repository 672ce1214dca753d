// What the system says about its keyboard: the layout codes and the key
// combinations that switch between them, read from the texts that
// "localectl status" and "setxkbmap -query" print. Pure text work, so the
// readers can be fed any text.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <QString>

namespace Managers {

struct KeyboardInfo {
    // One to three lower-case letters each, sorted, no duplicates; never
    // empty ("us" when the system says nothing).
    std::vector<std::string> layouts;
    // Canonical names (see normalizeCombination), such as "Alt+Shift".
    std::set<QString> switchCombinations;
};

// The first source that names at least one layout decides both layouts and
// combinations; localectl's text is tried first.
KeyboardInfo parseKeyboardInfo(const std::string& localeCtlText, const std::string& xkbText);

// The layout list of a "setxkbmap -query" text as it stands (e.g. "us,ru"),
// or empty.
std::string parseCurrentLayout(const std::string& xkbText);

// Modifiers first, as Meta, Ctrl, Alt, Shift; then the other parts sorted;
// no part twice. "Shift+Alt" gives "Alt+Shift".
QString normalizeCombination(const QString& combination);

} // namespace Managers
