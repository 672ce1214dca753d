#include "CertificateSelection.h"

#include <security/pam_appl.h>

#include <optional>
#include <string_view>

#include "core/PamExceptions.h"

namespace Pam {

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional carriage return, then a line feed, from `at`; where the line
// break ends, or nothing.
std::optional<std::size_t> lineBreak(std::string_view text, std::size_t at)
{
    if (at < text.size() && text[at] == '\r') {
        ++at;
    }
    if (at < text.size() && text[at] == '\n') {
        return at + 1;
    }
    return std::nullopt;
}

struct Entry {
    std::string_view number;
    std::string_view description;
    std::size_t end; // just after the description's line break
};

// "[n]:", a line break, a non-empty description and its line break, read
// from the start of a line.
std::optional<Entry> entryAt(std::string_view text, std::size_t at)
{
    if (at >= text.size() || text[at] != '[') {
        return std::nullopt;
    }
    const std::size_t digits = at + 1;
    std::size_t end = digits;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    if (end == digits || text.substr(end, 2) != "]:") {
        return std::nullopt;
    }
    const auto descriptionStart = lineBreak(text, end + 2);
    if (!descriptionStart) {
        return std::nullopt;
    }
    std::size_t descriptionEnd = *descriptionStart;
    while (descriptionEnd < text.size() && !isLineEnd(text[descriptionEnd])) {
        ++descriptionEnd;
    }
    const auto after = lineBreak(text, descriptionEnd);
    if (descriptionEnd == *descriptionStart || !after) {
        return std::nullopt;
    }
    return Entry{text.substr(digits, end - digits),
                 text.substr(*descriptionStart, descriptionEnd - *descriptionStart), *after};
}

} // namespace

std::string selectCertificate(const std::string& prompt, const std::string& label)
{
    // A plain scan from line start to line start (after a line feed or a
    // carriage return): a recursive matcher would run out of stack on a
    // long prompt and take the program hosting PAM with it.
    if (prompt.size() > kMaxNestedText) {
        throw PamCodeException(PAM_CONV_ERR, "The certificate selection prompt is too long");
    }
    const std::string_view text = prompt;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        if (const auto entry = entryAt(text, lineStart)) {
            if (entry->description == label) {
                return std::string(entry->number);
            }
            lineStart = entry->end;
            continue;
        }
        const std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    throw PamCodeException(PAM_CONV_ERR, "No cert found");
}

bool isSelectionNotice(std::string_view text)
{
    constexpr std::string_view kHead = "Certificate";
    constexpr std::string_view kTail = "selected";
    return text.size() >= kHead.size() + kTail.size() && text.starts_with(kHead) && text.ends_with(kTail)
        && text.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace Pam
