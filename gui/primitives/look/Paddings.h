// The paddings that several widgets keep alike, in unscaled pixels
// (GuiParams::scaled takes them to the screen's).
#pragma once

#include <QMargins>

namespace Primitives::Paddings {

// A full-size page or a dialog's entry page: the side and top edges that
// keep the logo clear; the bottom is each page's own.
constexpr QMargins page(int bottom) { return {24, 48, 24, bottom}; }

// The caption of a 44-pixel text button (dialog and navigation buttons).
inline constexpr QMargins kButtonCaption{12, 12, 12, 14};

} // namespace Primitives::Paddings
