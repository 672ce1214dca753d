// The structured, indented text of the tool's reports: headings in bold,
// error lines in red, colours only where a terminal shows them. Reports show
// what tokens and certificates hold, so every control character but the
// line feed that ends a line and the tab is shown as a \xHH escape: a name
// on a token never drives the administrator's terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace Kestrix {

class ConsolePrinter;

// Four more blanks of indentation while it lives; guards nest.
class [[nodiscard]] IndentGuard {
public:
    explicit IndentGuard(ConsolePrinter& printer);
    IndentGuard(const IndentGuard&) = delete;
    IndentGuard& operator=(const IndentGuard&) = delete;
    ~IndentGuard();

private:
    ConsolePrinter& printer_;
};

class ConsolePrinter {
public:
    // Both may be the same stream (a report file).
    ConsolePrinter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
    ConsolePrinter(const ConsolePrinter&) = delete;
    ConsolePrinter& operator=(const ConsolePrinter&) = delete;

    // Every line of the text indented; a text ending in a line feed gives a
    // last line of indentation only. The text ends at its first NUL.
    void print(std::string_view text);
    // Indented once, bold, not split into lines.
    void printHeader(std::string_view text);
    // Like print, in red, on the error stream.
    void printError(std::string_view text);

    IndentGuard indent() { return IndentGuard(*this); }
    // One empty line before the next output, however often it is asked for.
    void addEmptyLine() noexcept { emptyLinePending_ = true; }

private:
    friend class IndentGuard;

    void writePendingEmptyLine(std::ostream& stream);
    void writeIndentedLines(std::ostream& stream, std::string_view text);

    std::ostream& out_;
    std::ostream& err_;
    std::string indentation_;
    bool emptyLinePending_ = false;
};

} // namespace Kestrix
