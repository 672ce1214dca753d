// The texts that localectl and setxkbmap print, as the lock screen reads
// them for its layouts and switch combinations: three NUL-separated texts
// (localectl, setxkbmap, a combination name). The layouts are never empty,
// sorted, unique layout choices that read back as themselves; every
// combination is non-empty and already canonical; the server's layout list
// holds only letters and commas; the server's whole setting reads back from
// its own text; bringing a name into canonical form twice changes nothing
// more.
#include <algorithm>
#include <cstdint>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "managers/KeyboardInfo.h"
#include "managers/KeyboardState.h"

namespace {

bool isChoice(const std::string& choice)
{
    return !choice.empty() &&
           Managers::layoutChoice(Managers::choiceCode(choice), Managers::choiceVariant(choice)) == choice &&
           choice.find(',') == std::string::npos && choice.front() != '-';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::string localeCtl = input.text();
    const std::string xkb = input.text();
    const std::string name = input.text();

    const Managers::KeyboardInfo info = Managers::parseKeyboardInfo(localeCtl, xkb);
    check(!info.layouts.empty());
    check(std::all_of(info.layouts.begin(), info.layouts.end(), isChoice));
    check(std::adjacent_find(info.layouts.begin(), info.layouts.end(),
                             [](const std::string& a, const std::string& b) { return !(a < b); }) ==
          info.layouts.end());
    for (const QString& combination : info.switchCombinations) {
        check(!combination.isEmpty());
        check(Managers::normalizeCombination(combination) == combination);
    }

    const std::string current = Managers::parseCurrentLayout(xkb);
    check(std::all_of(current.begin(), current.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == ','; }));

    if (const auto state = Managers::parseKeyboardState(xkb)) {
        check(Managers::parseKeyboardState(Managers::keyboardStateText(*state)) == state);
        for (const std::string& layout : Managers::stateLayouts(*state)) {
            check(isChoice(layout));
        }
    }

    const QString once = Managers::normalizeCombination(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    check(Managers::normalizeCombination(once) == once);
    return 0;
}
