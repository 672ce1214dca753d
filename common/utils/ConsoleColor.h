// ANSI colours on the console, written only where a person sees them.
#pragma once

#include <ostream>
#include <string>

namespace Utils {

enum class ColorStyle { Normal = 0, Bold = 1, Underline = 2 };

struct Color {
    std::string text;
};

extern const std::string kResetColor;

Color makeColor(const char* code, ColorStyle style = ColorStyle::Normal);
Color resetColor(ColorStyle style = ColorStyle::Normal);
Color red(ColorStyle style = ColorStyle::Normal);
Color green(ColorStyle style = ColorStyle::Normal);
Color yellow(ColorStyle style = ColorStyle::Normal);
Color blue(ColorStyle style = ColorStyle::Normal);
Color magenta(ColorStyle style = ColorStyle::Normal);
Color cyan(ColorStyle style = ColorStyle::Normal);

// Writes a reset and the colour when the stream is standard output or error
// and its descriptor is a terminal; nothing otherwise.
std::ostream& operator<<(std::ostream& stream, const Color& color);

} // namespace Utils
