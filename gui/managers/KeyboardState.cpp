/*
 * Converts the colon-separated text of a keyboard query into five string fields and back, and
 * derives from those fields the layout list, the option list for a lock and the arguments for a
 * restore. Lists stay comma-separated inside the state; the functions that need single items cut
 * them up through one shared splitter. Nothing is kept between calls, and no command is run here.
 */
#include "managers/KeyboardState.h"

#include <algorithm>
#include <sstream>

#include "managers/KeyboardInfo.h"

namespace Managers {
namespace {

// Names of rules, models, layouts, variants and options, and their lists.
bool isSettingValue(const std::string& value)
{
    // An empty value passes. A leading '-' is refused because setxkbmap would read such a value as
    // one of its options.
    return std::all_of(value.begin(), value.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ',' || c == ':' || c == '(' || c == ')' || c == '+' || c == '.';
    }) && (value.empty() || value.front() != '-');
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    // With "  us " the first kept index is 2 and the last 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> splitList(const std::string& list)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ',')) {
        items.push_back(item);
    }
    // getline gives no item after a final comma, so "us," would yield one item, not two. Empty
    // items must keep their place, since variants are matched to layouts by position.
    if (!list.empty() && list.back() == ',') {
        items.emplace_back();
    }
    return items;
}

} // namespace

std::optional<KeyboardState> parseKeyboardState(const std::string& queryText)
{
    KeyboardState state;
    std::istringstream in(queryText);
    for (std::string line; std::getline(in, line);) {
        // Only the first colon separates, so an option such as "grab:debug" keeps its own.
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        std::string* field = key == "rules"     ? &state.rules
                             : key == "model"   ? &state.model
                             : key == "layout"  ? &state.layout
                             : key == "variant" ? &state.variant
                             : key == "options" ? &state.options
                                                : nullptr;
        if (field == nullptr) {
            continue;
        }
        // One bad value rejects the whole text, but lines with an unknown key were skipped before
        // this check. A repeated key overwrites the earlier value.
        if (!isSettingValue(value)) {
            return std::nullopt;
        }
        *field = value;
    }
    if (state.layout.empty()) {
        return std::nullopt;
    }
    return state;
}

std::string keyboardStateText(const KeyboardState& state)
{
    std::string text;
    const auto line = [&text](const char* key, const std::string& value) {
        if (!value.empty()) {
            text += key;
            // Values start at column 12: "rules:" gets 6 spaces, "variant:" 4. A key longer than
            // 12 characters would make the subtraction wrap around.
            text.append(12 - std::string(key).size(), ' ');
            text += value + "\n";
        }
    };
    line("rules:", state.rules);
    line("model:", state.model);
    line("layout:", state.layout);
    line("variant:", state.variant);
    line("options:", state.options);
    return text;
}

std::vector<std::string> stateLayouts(const KeyboardState& state)
{
    const std::vector<std::string> variants = splitList(state.variant);
    std::vector<std::string> layouts;
    const std::vector<std::string> codes = splitList(state.layout);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // "us,ru" with ",phonetic" pairs us with an empty variant and ru with phonetic. A variant
        // list that is too short counts as empty from there on.
        const std::string choice = layoutChoice(codes[i], i < variants.size() ? variants[i] : std::string());
        if (!choice.empty()) {
            layouts.push_back(choice);
        }
    }
    return layouts;
}

std::string lockOptions(const std::string& options)
{
    std::string kept;
    for (const std::string& option : splitList(options)) {
        // rfind from position 0 can match only at the start, so it tests the prefix.
        if (option.empty() || option.rfind("grab:", 0) == 0) {
            continue;
        }
        kept += (kept.empty() ? "" : ",") + option;
    }
    return kept;
}

std::vector<std::string> restoreArguments(const KeyboardState& state)
{
    std::vector<std::string> arguments;
    if (!state.rules.empty()) {
        arguments.insert(arguments.end(), {"-rules", state.rules});
    }
    if (!state.model.empty()) {
        arguments.insert(arguments.end(), {"-model", state.model});
    }
    // The variant is passed even when empty, whereas empty rules or model are left out.
    arguments.insert(arguments.end(), {"-layout", state.layout, "-variant", state.variant, "-option", ""});
    if (!state.options.empty()) {
        arguments.insert(arguments.end(), {"-option", state.options});
    }
    return arguments;
}

} // namespace Managers
