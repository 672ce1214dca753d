// INI files as two-level property trees: a tolerant reader, drop-in
// directories merged over a main file, section and key access, list values
// and Boost's writer. Names are kept whole: dots and backslashes are text.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

namespace Kestrix::Ini {

using Tree = boost::property_tree::ptree;

// For Boost's own accessors (get, get_optional). The separator is a line
// feed, which no name read from a file can hold.
Tree::path_type makeKeyPath(const std::string& section, const std::string& key);

bool hasSection(const Tree& tree, const std::string& section);
// The first section of the name, or an empty tree shared by all callers.
const Tree& getSection(const Tree& tree, const std::string& section);
bool hasKey(const Tree& tree, const std::string& section, const std::string& key);
// Empty when the key is missing.
std::string getValue(const Tree& tree, const std::string& section, const std::string& key);
// Replaces the value, or appends the entry (and the section) when missing.
void setValue(Tree& tree, const std::string& section, const std::string& key, const std::string& value);
// Removes the key, and the section when nothing is left in it.
void removeKey(Tree& tree, const std::string& section, const std::string& key);
// Appends to a comma-separated value the items it does not hold yet.
void addListItems(Tree& tree, const std::string& section, const std::string& key,
                  const std::vector<std::string>& items);
// The other tree's entries win over the tree's; new sections are appended.
void merge(Tree& tree, const Tree& other);

// Throws Kestrix::IniParseError with the number of the offending line.
// What toString() writes of a tree read here reads back as the same tree.
Tree read(std::istream& stream);
Tree parse(const std::string& text);
// The main file (when it is a regular file), then each file matching the
// drop-in pattern merged over it, in path order.
Tree load(const std::filesystem::path& mainFile, const std::string& dropInPattern);

// Boost's ini_parser_error for a tree that INI cannot hold or a file that
// cannot be written; the file is replaced whole (keeping its owner and
// mode), so a refused tree or a failed write leaves it untouched.
void writeFile(const Tree& tree, const std::filesystem::path& path);
std::string toString(const Tree& tree);

} // namespace Kestrix::Ini
