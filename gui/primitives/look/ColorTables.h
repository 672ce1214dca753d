// The palettes of the two themes, addressed by colour id 0 to 17.
#pragma once

#include <QColor>
#include <QMap>

#include "primitives/look/Theme.h"

using ColorTable = QMap<int, QColor>;

namespace Primitives {

inline constexpr int kColorIdCount = 18;

// Built once per process; the light table for every value but Dark.
const ColorTable& themeColorTable(Theme theme);

} // namespace Primitives
