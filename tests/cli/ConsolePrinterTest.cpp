// The report printer: the bytes it writes for indentation, pending empty
// lines, headings and error lines, and where its colours go: to a terminal
// only, never into a pipe or a report file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "ConsolePrinter.h"
#include "TempDir.h"

namespace Kestrix {
namespace {

using KestrixTest::CaptureFd;

// The printer writes into two string streams, so a test can compare the exact bytes of each
// output. GoogleTest builds a new fixture for each test, so no open indentation or pending empty
// line passes from one to the next.
class ConsolePrinterBytes : public ::testing::Test {
protected:
    std::ostringstream out_;
    std::ostringstream err_;
    // Declared after the streams it is built on: members are initialised in this order and
    // destroyed in the reverse one.
    ConsolePrinter printer_{out_, err_};
};

TEST_F(ConsolePrinterBytes, EveryLineOfATextTakesTheIndentationOfTheOpenGuards)
{
    {
        const IndentGuard outer = printer_.indent();
        const IndentGuard inner = printer_.indent();
        // Two open guards of four spaces each put eight before both lines. The block then closes
        // them, so "back" starts at column zero.
        printer_.print("first\nsecond");
    }
    printer_.print("back");
    EXPECT_EQ(out_.str(), "        first\n        second\nback\n");
}

TEST_F(ConsolePrinterBytes, ATextEndingInALineFeedLeavesALineOfIndentationOnly)
{
    const IndentGuard guard = printer_.indent();
    // The line feed splits the text into "line" and an empty rest, and both are printed as
    // indented lines. The empty text below adds a third.
    printer_.print("line\n");
    printer_.print("");
    EXPECT_EQ(out_.str(), "    line\n    \n    \n");
}

TEST_F(ConsolePrinterBytes, TheTextEndsAtItsFirstNul)
{
    using namespace std::string_literals;
    // The s suffix keeps the NUL and what follows it; a plain literal would be cut at the NUL
    // before the printer saw it.
    printer_.print("shown\0hidden"s);
    EXPECT_EQ(out_.str(), "shown\n");
}

TEST_F(ConsolePrinterBytes, PendingEmptyLinesBecomeOneOnTheStreamOfTheNextOutput)
{
    printer_.print("section");
    printer_.addEmptyLine();
    printer_.addEmptyLine();
    // The two requests merge into one line feed, which goes to the error stream because the error
    // comes next. Nothing is pending any more for "next".
    printer_.printError("broken");
    printer_.print("next");
    EXPECT_EQ(out_.str(), "section\nnext\n");
    EXPECT_EQ(err_.str(), "\nbroken\n");
}

TEST_F(ConsolePrinterBytes, AHeadingIsIndentedBeforeItsFirstLineOnly)
{
    const IndentGuard guard = printer_.indent();
    printer_.addEmptyLine();
    printer_.printHeader("Title\nmore");
    EXPECT_EQ(out_.str(), "\n    Title\nmore\n");
}

// Reports show what tokens and certificates hold: no control character of
// theirs reaches the stream but the line feed and the tab.
TEST_F(ConsolePrinterBytes, ControlCharactersAreShownAsEscapes)
{
    // The last two bytes are the UTF-8 form of the control character U+009B; each byte gets its
    // own escape.
    printer_.print("a\x1b[2J\tb\rc\nd\x7f\xc2\x9b");
    printer_.printHeader("\x1b]0;title\x07");
    printer_.printError("e\x1b[8m");
    EXPECT_EQ(out_.str(), "a\\x1b[2J\tb\\x0dc\nd\\x7f\\xc2\\x9b\n\\x1b]0;title\\x07\n");
    EXPECT_EQ(err_.str(), "e\\x1b[8m\n");
}

// The colours need the process's own standard streams.
std::string printedOnStandardStreams(int fd, CaptureFd::Target target)
{
    // The capture starts before the printer is built, so the printer meets the replaced descriptor
    // from the start.
    CaptureFd capture(fd, target);
    ConsolePrinter printer(std::cout, std::cerr);
    if (fd == STDOUT_FILENO) {
        printer.printHeader("Title");
    } else {
        printer.printError("broken\nline");
    }
    return capture.finish();
}

TEST(ConsolePrinterColours, BoldHeadingsAndRedErrorsReachATerminal)
{
    // A heading's colour is reset before its line feed, an error's after it.
    EXPECT_EQ(printedOnStandardStreams(STDOUT_FILENO, CaptureFd::Target::Terminal),
              "\x1b[0m\x1b[1mTitle\x1b[0m\x1b[0m\n");
    EXPECT_EQ(printedOnStandardStreams(STDERR_FILENO, CaptureFd::Target::Terminal),
              "\x1b[0m\x1b[0;31mbroken\nline\n\x1b[0m\x1b[0m");
}

TEST(ConsolePrinterColours, APipeOrFileGetsNoEscapeSequence)
{
    EXPECT_EQ(printedOnStandardStreams(STDOUT_FILENO, CaptureFd::Target::File), "Title\n");
    EXPECT_EQ(printedOnStandardStreams(STDERR_FILENO, CaptureFd::Target::File), "broken\nline\n");

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ConsolePrinter(std::cout, std::cerr).printHeader("Title");
    // Text still buffered when descriptor 1 is restored would miss the pipe.
    std::cout.flush();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(ends[1]);
    char buffer[64];
    // No write end is open by now, so an empty pipe gives end of file instead of blocking. A
    // result of -1 is raised to 0 below, before it becomes a length.
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "Title\n");
}

TEST(ConsolePrinterColours, AReportFileBoundToBothStreamsStaysPlain)
{
    // Standard output is a terminal meanwhile: the file must not take its
    // colours.
    CaptureFd terminal(STDOUT_FILENO, CaptureFd::Target::Terminal);
    const KestrixTest::TempDir directory;
    const std::filesystem::path path = directory.path() / "report.txt";
    {
        // The block closes the file, and so flushes it, before it is read back.
        std::ofstream file(path);
        ConsolePrinter printer(file, file);
        printer.printHeader("Title");
        printer.addEmptyLine();
        printer.printError("broken");
        printer.print("fine");
    }
    EXPECT_EQ(terminal.finish(), "");
    std::ifstream in(path);
    std::ostringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "Title\n\nbroken\nfine\n");
}

} // namespace
} // namespace Kestrix
