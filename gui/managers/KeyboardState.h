// The X server's whole keyboard setting as "setxkbmap -query" prints it
// (rules, model, layouts, variants, options), read from that text and given
// back to the server exactly. Pure text work apart from the two calls at the
// end.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Managers {

struct KeyboardState {
    std::string rules;
    std::string model;
    // Comma-separated lists, as the server keeps them: "us,ru" and
    // ",phonetic"; a layout may carry its variant itself, "us(dvorak)".
    std::string layout;
    std::string variant;
    std::string options;

    bool operator==(const KeyboardState&) const = default;
};

// None when the text names no layout or a value holds characters that no
// keyboard setting has (they would reach setxkbmap as its arguments).
std::optional<KeyboardState> parseKeyboardState(const std::string& queryText);

// The text "setxkbmap -query" prints for the state.
std::string keyboardStateText(const KeyboardState& state);

// The session's layouts of the state, each "code" or "code(variant)", in
// the state's order.
std::vector<std::string> stateLayouts(const KeyboardState& state);

// The options a lock keeps of the session's: all but those of the "grab"
// group, since grab:break_actions puts keys in the keymap that make the X
// server drop every grab (XF86Ungrab) or close the grabbing client
// (XF86ClearGrab), and grab:debug keys that write the grabs to its log.
// Order and the rest stay as they are.
std::string lockOptions(const std::string& options);

// The setxkbmap arguments that make the state the server's: the options
// are cleared first, so that none of the lock's stays behind.
std::vector<std::string> restoreArguments(const KeyboardState& state);

} // namespace Managers
