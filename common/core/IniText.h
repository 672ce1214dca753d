// An INI file's text edited line by line: a value set or a key removed
// changes only the lines of that key, so comments, blank lines, the order of
// keys and duplicates elsewhere stay byte for byte as the administrator
// wrote them. Lines are read as Ini::read reads them (the text is expected
// to have passed it); the last of duplicate keys is the one that counts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Kestrix::Ini {

class Text {
public:
    explicit Text(const std::string& text);

    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    // The value part of the key's last line replaced (the blanks around it
    // kept); a missing key gets a line of its own behind the section's last
    // entry, a missing section is appended at the end.
    void setValue(const std::string& section, const std::string& key, const std::string& value);
    // Every line of the key; a header left without any line under it goes.
    void removeKey(const std::string& section, const std::string& key);

    std::string str() const;

private:
    struct Line {
        std::string raw; // with its line feed, when it had one
        enum class Kind { Other, Header, Entry } kind = Kind::Other;
        std::string name; // section of a header, key of an entry
        std::size_t valueBegin = 0;
        std::size_t valueEnd = 0;
    };

    // The sections each line belongs to: the name of the header above it.
    std::vector<std::string> sectionsOfLines() const;
    std::optional<std::size_t> lastEntry(const std::string& section, const std::string& key) const;

    std::vector<Line> lines_;
};

} // namespace Kestrix::Ini
