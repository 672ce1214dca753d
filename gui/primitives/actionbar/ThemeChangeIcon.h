// The light/dark switch of the action bar: a click toggles the theme and
// shows the icon of the theme a further click would give.
#pragma once

#include "primitives/buttons/ButtonWithIcon.h"
#include "primitives/look/Theme.h"

namespace Primitives {

class ThemeChangeIcon : public ButtonWithIcon {
public:
    explicit ThemeChangeIcon(QWidget* parent = nullptr);

    // The moon in the light theme, the sun in the dark one.
    static QString iconForTheme(Theme theme);
};

} // namespace Primitives
