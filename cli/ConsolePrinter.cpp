/*
 * Lays out report text behind an indentation that IndentGuard lengthens and cuts back by the same
 * step, so the printer must outlive its guards. Each output first settles the pending empty line,
 * then writes its own text.
 */
#include "ConsolePrinter.h"

#include "utils/ConsoleColor.h"
#include "utils/PrintableText.h"

namespace Kestrix {

namespace {

constexpr std::string_view kIndentStep = "    ";

std::string_view upToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

} // namespace

IndentGuard::IndentGuard(ConsolePrinter& printer) : printer_(printer)
{
    printer_.indentation_ += kIndentStep;
}

IndentGuard::~IndentGuard()
{
    printer_.indentation_.resize(printer_.indentation_.size() - kIndentStep.size());
}

void ConsolePrinter::writePendingEmptyLine(std::ostream& stream)
{
    if (emptyLinePending_) {
        stream << std::endl;
        // The flag is shared by both streams: the empty line goes to whichever is written first,
        // and the other gets none.
        emptyLinePending_ = false;
    }
}

void ConsolePrinter::writeIndentedLines(std::ostream& stream, std::string_view text)
{
    text = upToNul(text);
    while (true) {
        const auto lineEnd = text.find('\n');
        stream << indentation_ << Utils::printableText(text.substr(0, lineEnd)) << std::endl;
        // Return before the prefix is removed: npos + 1 wraps to 0, so the last line would repeat
        // forever. An empty text still gives one line.
        if (lineEnd == std::string_view::npos) {
            return;
        }
        text.remove_prefix(lineEnd + 1);
    }
}

void ConsolePrinter::print(std::string_view text)
{
    writePendingEmptyLine(out_);
    writeIndentedLines(out_, text);
}

void ConsolePrinter::printHeader(std::string_view text)
{
    writePendingEmptyLine(out_);
    out_ << indentation_ << Utils::resetColor(Utils::ColorStyle::Bold) << Utils::printableLines(upToNul(text))
         << Utils::resetColor()
         << std::endl;
}

void ConsolePrinter::printError(std::string_view text)
{
    writePendingEmptyLine(err_);
    err_ << Utils::red();
    writeIndentedLines(err_, text);
    err_ << Utils::resetColor();
}

} // namespace Kestrix
