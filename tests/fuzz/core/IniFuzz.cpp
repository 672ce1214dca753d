// The INI reader on any text, as the configurators get sssd's, LightDM's
// and fly-dm's files. The input is a main file, then optionally a NUL byte
// and a drop-in file. A tree that is read is written and read again
// unchanged, or refused by the writer only when INI cannot hold it; a text
// we refuse Boost's strict reader refuses too, and one it reads gives its
// tree; a drop-in merged over the main file sets each of its values and
// keeps the others.
#include <boost/property_tree/ini_parser.hpp>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "FuzzInput.h"
#include "core/Ini.h"
#include "core/KestrixException.h"
#include "FuzzCheck.h"

namespace {

namespace Ini = Kestrix::Ini;
using Ini::Tree;

std::optional<Tree> readOurs(const std::string& text)
{
    try {
        return Ini::parse(text);
    } catch (const Kestrix::IniParseError&) {
        return std::nullopt;
    }
}

std::optional<Tree> readBoost(const std::string& text)
{
    std::istringstream stream(text);
    Tree tree;
    try {
        boost::property_tree::read_ini(stream, tree);
    } catch (const boost::property_tree::ini_parser_error&) {
        return std::nullopt;
    }
    return tree;
}

// A name that is both a key with a value and a section: INI has no way to
// write it.
bool holdsMixedEntry(const Tree& tree)
{
    for (const auto& [name, child] : tree) {
        if (!child.empty() && !child.data().empty()) {
            return true;
        }
    }
    return false;
}

// The writer puts the keys of the root before the sections, so the root's
// order may change on the way; a section's keys keep theirs.
bool sameEntries(const Tree& left, const Tree& right)
{
    if (left.size() != right.size() || left.data() != right.data()) {
        return false;
    }
    for (const auto& [name, child] : left) {
        const auto found = right.find(name);
        if (found == right.not_found() || !(found->second == child)) {
            return false;
        }
    }
    return true;
}

void checkRoundTrip(const Tree& tree)
{
    std::string written;
    try {
        written = Ini::toString(tree);
    } catch (const boost::property_tree::ini_parser_error&) {
        check(holdsMixedEntry(tree));
        return;
    }
    const auto again = readOurs(written);
    check(again.has_value());
    check(sameEntries(*again, tree));
    check(Ini::toString(*again) == written);
}

// Boost's reader is ours without taking in repeated names: where it reads
// a text, both give the same tree.
void checkAgainstBoost(const std::string& text, const std::optional<Tree>& ours)
{
    const auto strict = readBoost(text);
    if (!ours) {
        check(!strict);
    } else if (strict) {
        check(*strict == *ours);
    }
}

// A drop-in's sections win entry by entry; its entries before the first
// header are taken only where the main file has nothing of that name.
void checkMerge(const Tree& main, const Tree& dropIn)
{
    Tree merged = main;
    Ini::merge(merged, dropIn);
    for (const auto& [name, child] : dropIn) {
        check(Ini::hasSection(merged, name));
        if (!Ini::hasSection(main, name)) {
            check(Ini::getSection(merged, name) == child);
        }
        for (const auto& [key, entry] : child) {
            check(Ini::getValue(merged, name, key) == entry.data());
        }
    }
    for (const auto& [name, child] : main) {
        check(Ini::getSection(merged, name).data() == child.data());
        for (const auto& [key, entry] : child) {
            if (!Ini::hasKey(dropIn, name, key)) {
                check(Ini::getValue(merged, name, key) == entry.data());
            }
        }
    }
    Tree itself = main;
    Ini::merge(itself, main);
    check(itself == main);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::string mainText = input.text();
    const std::string dropInText = input.rest();

    const auto main = readOurs(mainText);
    checkAgainstBoost(mainText, main);
    if (!main) {
        return 0;
    }
    checkRoundTrip(*main);
    if (const auto dropIn = readOurs(dropInText)) {
        checkMerge(*main, *dropIn);
    }
    return 0;
}
