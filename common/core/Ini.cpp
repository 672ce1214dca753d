#include "core/Ini.h"

#include <algorithm>
#include <locale>
#include <set>
#include <sstream>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include "core/KestrixException.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Kestrix::Ini {

namespace {

// A name comes from within one line, so it never holds a line feed; any
// other separator could split a name into a deeper path.
constexpr char kPathSeparator = '\n';

// The first child of the name, appended when missing. Unlike put() with a
// path, the name is never split.
Tree& childOf(Tree& tree, const std::string& name)
{
    const auto found = tree.find(name);
    return found != tree.not_found() ? found->second : tree.push_back(Tree::value_type(name, Tree()))->second;
}

// Reads one INI text line by line; see read().
class Reader {
public:
    explicit Reader(const std::locale& locale)
        : ctype_(std::use_facet<std::ctype<char>>(locale)),
          comment_(ctype_.widen(';')),
          hashComment_(ctype_.widen('#')),
          open_(ctype_.widen('[')),
          close_(ctype_.widen(']')),
          equals_(ctype_.widen('='))
    {
    }

    void line(std::string text, unsigned number)
    {
        text = trim(std::move(text));
        if (text.empty() || text.front() == comment_ || text.front() == hashComment_) {
            return;
        }
        if (text.front() == open_) {
            header(text, number);
        } else {
            entry(text, number);
        }
    }

    Tree finish()
    {
        dropEmptySection();
        return std::move(tree_);
    }

private:
    std::string trim(std::string text) const
    {
        boost::algorithm::trim_if(text, [this](char c) { return ctype_.is(std::ctype_base::space, c); });
        return text;
    }

    void header(const std::string& text, unsigned number)
    {
        dropEmptySection();
        const auto end = text.find(close_);
        if (end == std::string::npos) {
            throw IniParseError("unmatched '['", number);
        }
        section_ = &childOf(tree_, trim(text.substr(1, end - 1)));
    }

    void entry(const std::string& text, unsigned number)
    {
        const auto equals = text.find(equals_);
        if (equals == std::string::npos) {
            throw IniParseError("'=' character not found", number);
        }
        if (equals == 0) {
            throw IniParseError("key expected", number);
        }
        Tree& container = section_ != nullptr ? *section_ : tree_;
        childOf(container, trim(text.substr(0, equals))).data() = trim(text.substr(equals + 1));
    }

    // A header without entries leaves nothing behind.
    void dropEmptySection()
    {
        if (section_ == nullptr || !section_->empty()) {
            return;
        }
        const auto found = std::find_if(tree_.begin(), tree_.end(),
                                        [this](const Tree::value_type& child) { return &child.second == section_; });
        if (found != tree_.end()) {
            tree_.erase(found);
        }
        section_ = nullptr;
    }

    const std::ctype<char>& ctype_;
    const char comment_;
    const char hashComment_;
    const char open_;
    const char close_;
    const char equals_;
    Tree tree_;
    Tree* section_ = nullptr;
};

Tree* findSection(Tree& tree, const std::string& section)
{
    const auto found = tree.find(section);
    return found != tree.not_found() ? &found->second : nullptr;
}

} // namespace

Tree::path_type makeKeyPath(const std::string& section, const std::string& key)
{
    return Tree::path_type(section + kPathSeparator + key, kPathSeparator);
}

bool hasSection(const Tree& tree, const std::string& section)
{
    return tree.find(section) != tree.not_found();
}

const Tree& getSection(const Tree& tree, const std::string& section)
{
    static const Tree empty;
    const auto found = tree.find(section);
    return found != tree.not_found() ? found->second : empty;
}

bool hasKey(const Tree& tree, const std::string& section, const std::string& key)
{
    const Tree& entries = getSection(tree, section);
    return entries.find(key) != entries.not_found();
}

std::string getValue(const Tree& tree, const std::string& section, const std::string& key)
{
    const Tree& entries = getSection(tree, section);
    const auto found = entries.find(key);
    return found != entries.not_found() ? found->second.data() : std::string();
}

void setValue(Tree& tree, const std::string& section, const std::string& key, const std::string& value)
{
    childOf(childOf(tree, section), key).data() = value;
}

void removeKey(Tree& tree, const std::string& section, const std::string& key)
{
    if (!hasKey(tree, section, key)) {
        return;
    }
    Tree* entries = findSection(tree, section);
    entries->erase(key);
    if (entries->empty()) {
        tree.erase(section);
    }
}

void addListItems(Tree& tree, const std::string& section, const std::string& key,
                  const std::vector<std::string>& items)
{
    const std::string current = getValue(tree, section, key);
    if (current.empty()) {
        setValue(tree, section, key, boost::algorithm::join(items, ","));
        return;
    }
    std::vector<std::string> parts;
    boost::algorithm::split(parts, current, boost::algorithm::is_any_of(","));
    for (auto& part : parts) {
        boost::algorithm::trim(part);
    }
    std::erase_if(parts, [](const std::string& part) { return part.empty(); });
    for (const auto& item : items) {
        if (std::find(parts.begin(), parts.end(), item) == parts.end()) {
            parts.push_back(item);
        }
    }
    setValue(tree, section, key, boost::algorithm::join(parts, ","));
}

void merge(Tree& tree, const Tree& other)
{
    for (const auto& [name, child] : other) {
        if (hasSection(tree, name)) {
            for (const auto& [key, entry] : child) {
                setValue(tree, name, key, entry.data());
            }
        } else {
            tree.push_back(Tree::value_type(name, child));
        }
    }
}

Tree read(std::istream& stream)
{
    Reader reader(stream.getloc());
    unsigned number = 0;
    std::string line;
    while (stream.good()) {
        std::getline(stream, line);
        ++number;
        if (!stream.good() && !stream.eof()) {
            throw IniParseError("read error", number);
        }
        reader.line(std::move(line), number);
    }
    return reader.finish();
}

Tree parse(const std::string& text)
{
    std::istringstream stream(text);
    return read(stream);
}

Tree load(const fs::path& mainFile, const std::string& dropInPattern)
{
    Tree tree;
    if (fs::is_regular_file(fs::status(mainFile))) {
        tree = parse(Utils::readFile(mainFile));
    }
    if (!dropInPattern.empty()) {
        const auto matches = Utils::glob(dropInPattern);
        const std::set<fs::path> ordered(matches.begin(), matches.end());
        for (const auto& dropIn : ordered) {
            merge(tree, parse(Utils::readFile(dropIn)));
        }
    }
    return tree;
}

std::string toString(const Tree& tree)
{
    std::ostringstream text;
    boost::property_tree::write_ini(text, tree, 0);
    return text.str();
}

void writeFile(const Tree& tree, const fs::path& path)
{
    // Rendered first: Boost's own file writer empties the file before it
    // finds out that the tree cannot be written. Then replaced whole, the
    // old file's owner and mode kept, so that a failed write leaves it.
    const std::string text = toString(tree);
    // Like opening the file, which creates no directories.
    const fs::path parent = path.parent_path();
    std::error_code ignored;
    if (!parent.empty() && !fs::is_directory(parent, ignored)) {
        throw boost::property_tree::ini_parser_error("cannot open file", path.string(), 0);
    }
    try {
        Utils::replaceFileKeepingOwner(path, text, std::nullopt);
    } catch (const Utils::FileReplaceError& error) {
        throw boost::property_tree::ini_parser_error(error.opening() ? "cannot open file" : "write error",
                                                     path.string(), 0);
    }
}

} // namespace Kestrix::Ini
