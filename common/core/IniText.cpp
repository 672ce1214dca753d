#include "core/IniText.h"

#include <algorithm>
#include <cctype>

namespace Kestrix::Ini {

namespace {

bool isBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::size_t skipBlanks(const std::string& text, std::size_t from, std::size_t end)
{
    while (from < end && isBlank(text[from])) {
        ++from;
    }
    return from;
}

std::size_t trimEnd(const std::string& text, std::size_t begin, std::size_t end)
{
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return end;
}

} // namespace

Text::Text(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto feed = text.find('\n', start);
        const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
        Line line;
        line.raw = text.substr(start, end - start);
        start = end;

        const std::size_t first = skipBlanks(line.raw, 0, line.raw.size());
        const std::size_t last = trimEnd(line.raw, first, line.raw.size());
        if (first == last || line.raw[first] == ';' || line.raw[first] == '#') {
            lines_.push_back(std::move(line));
            continue;
        }
        if (line.raw[first] == '[') {
            const auto close = line.raw.find(']', first);
            if (close != std::string::npos && close < last) {
                line.kind = Line::Kind::Header;
                const std::size_t nameBegin = skipBlanks(line.raw, first + 1, close);
                line.name = line.raw.substr(nameBegin, trimEnd(line.raw, nameBegin, close) - nameBegin);
            }
            lines_.push_back(std::move(line));
            continue;
        }
        const auto equals = line.raw.find('=', first);
        if (equals != std::string::npos && equals < last && equals > first) {
            line.kind = Line::Kind::Entry;
            line.name = line.raw.substr(first, trimEnd(line.raw, first, equals) - first);
            line.valueBegin = skipBlanks(line.raw, equals + 1, last);
            line.valueEnd = std::max(line.valueBegin, last);
        }
        lines_.push_back(std::move(line));
    }
}

std::vector<std::string> Text::sectionsOfLines() const
{
    std::vector<std::string> sections;
    sections.reserve(lines_.size());
    std::string current;
    for (const Line& line : lines_) {
        if (line.kind == Line::Kind::Header) {
            current = line.name;
        }
        sections.push_back(current);
    }
    return sections;
}

std::optional<std::size_t> Text::lastEntry(const std::string& section, const std::string& key) const
{
    const auto sections = sectionsOfLines();
    std::optional<std::size_t> found;
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Kind::Header) {
            inSection = true;
        }
        if (inSection && sections[i] == section && lines_[i].kind == Line::Kind::Entry && lines_[i].name == key) {
            found = i;
        }
    }
    return found;
}

std::optional<std::string> Text::value(const std::string& section, const std::string& key) const
{
    const auto found = lastEntry(section, key);
    if (!found) {
        return std::nullopt;
    }
    const Line& line = lines_[*found];
    return line.raw.substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

void Text::setValue(const std::string& section, const std::string& key, const std::string& value)
{
    if (const auto found = lastEntry(section, key)) {
        Line& line = lines_[*found];
        line.raw.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
        line.valueEnd = line.valueBegin + value.size();
        return;
    }
    Line entry;
    entry.kind = Line::Kind::Entry;
    entry.name = key;
    entry.raw = key + "=" + value + "\n";
    entry.valueBegin = key.size() + 1;
    entry.valueEnd = entry.valueBegin + value.size();

    // Behind the last entry (or header) of the last section of the name.
    const auto sections = sectionsOfLines();
    std::optional<std::size_t> anchor;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Kind::Header && lines_[i].name == section) {
            anchor = i;
        } else if (anchor && sections[i] == section && lines_[i].kind == Line::Kind::Entry) {
            anchor = i;
        }
    }
    if (!lines_.empty() && lines_.back().raw.back() != '\n') {
        lines_.back().raw += '\n';
    }
    if (anchor) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*anchor + 1), std::move(entry));
        return;
    }
    Line header;
    header.kind = Line::Kind::Header;
    header.name = section;
    header.raw = "[" + section + "]\n";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(entry));
}

void Text::removeKey(const std::string& section, const std::string& key)
{
    const auto sections = sectionsOfLines();
    std::vector<Line> kept;
    bool inSection = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Kind::Header) {
            inSection = true;
        }
        if (!(inSection && sections[i] == section && lines_[i].kind == Line::Kind::Entry && lines_[i].name == key)) {
            kept.push_back(std::move(lines_[i]));
        }
    }
    lines_.clear();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const bool bareHeader = kept[i].kind == Line::Kind::Header && kept[i].name == section
                                && (i + 1 == kept.size() || kept[i + 1].kind == Line::Kind::Header);
        if (!bareHeader) {
            lines_.push_back(std::move(kept[i]));
        }
    }
}

std::string Text::str() const
{
    std::string text;
    for (const Line& line : lines_) {
        text += line.raw;
    }
    return text;
}

} // namespace Kestrix::Ini
