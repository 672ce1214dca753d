/*
 * Checks colour sequences first as plain text, then as written to a string stream, a terminal and
 * a file, to show that they come out only on the terminal while the text itself arrives
 * everywhere.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <sstream>

#include "CaptureFd.h"
#include "utils/ConsoleColor.h"

using KestrixTest::CaptureFd;
using namespace Utils;

TEST(ConsoleColor, Sequences)
{
    EXPECT_EQ(red().text, "\x1b[0;31m");
    EXPECT_EQ(green(ColorStyle::Bold).text, "\x1b[1;32m");
    EXPECT_EQ(yellow().text, "\x1b[0;33m");
    EXPECT_EQ(blue(ColorStyle::Underline).text, "\x1b[4;34m");
    EXPECT_EQ(magenta(ColorStyle::Underline).text, "\x1b[4;35m");
    EXPECT_EQ(cyan(ColorStyle::Underline).text, "\x1b[4;36m");
    EXPECT_EQ(resetColor().text, kResetColor);
    EXPECT_EQ(resetColor(ColorStyle::Bold).text, "\x1b[1m");
    // 9 is no known style and falls back to the plain one, 0.
    EXPECT_EQ(makeColor("31", static_cast<ColorStyle>(9)).text, "\x1b[0;31m");
}

TEST(ConsoleColor, OtherStreamsGetNothing)
{
    std::ostringstream stream;
    stream << red() << "x" << resetColor();
    EXPECT_EQ(stream.str(), "x");
}

TEST(ConsoleColor, OnlyTheTerminalStreamIsColoured)
{
    CaptureFd out(STDOUT_FILENO, CaptureFd::Target::Terminal);
    CaptureFd err(STDERR_FILENO, CaptureFd::Target::File);
    std::cout << green() << "ok" << resetColor() << std::flush;
    std::cerr << red() << "bad" << resetColor() << std::flush;
    const std::string written = out.finish();
    EXPECT_EQ(err.finish(), "bad");
    // Each colour object writes a reset before its own sequence, so the final reset appears twice.
    EXPECT_EQ(written, "\x1b[0m\x1b[0;32mok\x1b[0m\x1b[0m");
}
