/*
 * Builds terminal escape sequences from a style digit and an optional colour code; inserting one
 * into a stream checks at that moment whether the stream is a terminal, and otherwise writes
 * nothing.
 */
#include "utils/ConsoleColor.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace Utils {

const std::string kResetColor = "\x1b[0m";

namespace {

char styleDigit(ColorStyle style)
{
    switch (style) {
    case ColorStyle::Bold:
        return '1';
    case ColorStyle::Underline:
        return '4';
    case ColorStyle::Normal:
        break;
    }
    return '0';
}

// Compares addresses, so a string stream, a file stream or std::clog gets false wherever its text
// ends up.
bool isTerminalStream(const std::ostream& stream)
{
    if (&stream == &std::cout) {
        return ::isatty(STDOUT_FILENO) == 1;
    }
    if (&stream == &std::cerr) {
        return ::isatty(STDERR_FILENO) == 1;
    }
    return false;
}

} // namespace

// Bold with code "31" gives "\x1b[1;31m"; a null code drops the semicolon too, so Normal gives
// "\x1b[0m".
Color makeColor(const char* code, ColorStyle style)
{
    std::string text = "\x1b[";
    text += styleDigit(style);
    if (code != nullptr) {
        text += ';';
        text += code;
    }
    text += 'm';
    return Color{std::move(text)};
}

Color resetColor(ColorStyle style) { return makeColor(nullptr, style); }
Color red(ColorStyle style) { return makeColor("31", style); }
Color green(ColorStyle style) { return makeColor("32", style); }
Color yellow(ColorStyle style) { return makeColor("33", style); }
Color blue(ColorStyle style) { return makeColor("34", style); }
Color magenta(ColorStyle style) { return makeColor("35", style); }
Color cyan(ColorStyle style) { return makeColor("36", style); }

std::ostream& operator<<(std::ostream& stream, const Color& color)
{
    if (isTerminalStream(stream)) {
        // The reset goes first because "\x1b[1;31m" alone would leave an earlier underline on.
        stream << kResetColor << color.text;
    }
    return stream;
}

} // namespace Utils
