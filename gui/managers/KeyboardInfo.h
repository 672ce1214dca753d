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
    // Each "code" or, with its variant, "code(variant)": sorted, no
    // duplicates; never empty ("us" when the system says nothing).
    std::vector<std::string> layouts;
    // Canonical names (see normalizeCombination), such as "Alt+Shift".
    std::set<QString> switchCombinations;
};

// The first source that names at least one layout decides both layouts and
// combinations; localectl's text is tried first. The layout list pairs
// with the variant list of the same source ("X11 Variant: ,phonetic").
KeyboardInfo parseKeyboardInfo(const std::string& localeCtlText, const std::string& xkbText);

// "code" or "code(variant)" for a layout code, which may carry its variant
// itself ("us(dvorak)"), and a variant; empty when either is no name.
std::string layoutChoice(const std::string& code, const std::string& variant);
// The two halves of a choice: "de" and "nodeadkeys" of "de(nodeadkeys)".
std::string choiceCode(const std::string& choice);
std::string choiceVariant(const std::string& choice);

// The host's layouts and the session's own, sorted, no duplicates; a code
// that the session has is offered as the session has it, since that is
// how the user types.
std::vector<std::string> mergeLayouts(const std::vector<std::string>& host, const std::vector<std::string>& session);

// The layout list of a "setxkbmap -query" text as it stands (e.g. "us,ru"),
// or empty.
std::string parseCurrentLayout(const std::string& xkbText);

// Modifiers first, as Meta, Ctrl, Alt, Shift; then the other parts sorted;
// no part twice. "Shift+Alt" gives "Alt+Shift".
QString normalizeCombination(const QString& combination);

} // namespace Managers
