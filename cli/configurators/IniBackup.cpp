/*
 * Carries INI settings from a file into memory, through an edit that records old values, and back
 * to disk, and reverses that later. A change runs from loadIniText through
 * details::setIniValueWithBackup to changeIniText, while the caller stores the backup tree itself.
 * The way back loads both the text and the backup tree, applies details::restoreIniValue to each
 * key and ends in putBack. Ini::Text serves for line edits of a file, Ini::Tree for files written
 * whole, such as the backup.
 */
#include "IniBackup.h"

#include <sys/stat.h>

#include "core/Format.h"
#include "core/KestrixException.h"

#include "SavedOriginal.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace Kestrix {

std::filesystem::path iniBackupPath(const std::filesystem::path& file)
{
    return file.string() + kIniBackupSuffix;
}

void replaceIniFile(const std::filesystem::path& file, const Ini::Tree& tree, mode_t modeWhenMissing)
{
    Utils::replaceFileKeepingOwner(file, Ini::toString(tree), modeWhenMissing);
}

namespace {

Ini::Tree parseNamingFile(const std::filesystem::path& file, const std::string& text)
{
    try {
        return Ini::parse(text);
    } catch (const IniParseError& error) {
        throw ConfigurationError(format("Couldn't read %1%: %2%", file.string(), error.what()));
    }
}

// The bytes as configure left them; nothing for a link or a missing file.
std::optional<std::string> regularFileText(const std::filesystem::path& file)
{
    struct stat st {};
    // lstat does not follow links, so a link put in the file's place counts as a change and
    // putBack then works by keys.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return Utils::readFile(file);
}

} // namespace

Ini::Text loadIniText(const std::filesystem::path& file)
{
    if (!std::filesystem::is_regular_file(file)) {
        return Ini::Text("");
    }
    const std::string text = Utils::readFile(file);
    // The parsed tree is dropped: the call is made only for its exception, on the same bytes that
    // are handed on for editing.
    parseNamingFile(file, text);
    return Ini::Text(text);
}

Ini::Tree loadIniTree(const std::filesystem::path& file)
{
    if (!std::filesystem::is_regular_file(file)) {
        return {};
    }
    return parseNamingFile(file, Utils::readFile(file));
}

void changeIniText(const std::filesystem::path& file, const Ini::Text& text)
{
    // The original has to be kept before the replacement overwrites it, and the written text is
    // recorded only once the replacement has succeeded; putBack compares the file with that
    // record.
    saveOriginal(file);
    replaceIniText(file, text);
    saveWrittenText(file, text.str());
}

void replaceIniText(const std::filesystem::path& file, const Ini::Text& text, mode_t modeWhenMissing)
{
    Utils::replaceFileKeepingOwner(file, text.str(), modeWhenMissing);
}

void putBack(const std::filesystem::path& file, const Ini::Text& text)
{
    const auto written = writtenText(file);
    // The test of written is needed because two empty optionals compare equal: without it a
    // missing file with no record would pass as unchanged.
    if (hasOriginal(file) && written && regularFileText(file) == written) {
        restoreOriginal(file);
        forgetOriginal(file);
        return;
    }
    // An original recorded without text leads to removal only when no text remains after the keys
    // are restored; otherwise what remains is written back.
    if (hasOriginal(file) && !originalText(file) && text.str().empty()) {
        std::filesystem::remove(file);
    } else {
        replaceIniText(file, text);
    }
    forgetOriginal(file);
}

namespace details {

// The old value is read before the change. Use it once per key and backup tree: going from a to b
// and then to c would leave b in the backup, not a.
void setIniValueWithBackup(Ini::Tree& tree, Ini::Tree& backup, const std::string& section, const std::string& key,
                           const std::optional<std::string>& value)
{
    std::optional<std::string> oldValue;
    if (Ini::hasKey(tree, section, key)) {
        oldValue = Ini::getValue(tree, section, key);
    }
    if (value) {
        Ini::setValue(tree, section, key, *value);
    } else {
        Ini::removeKey(tree, section, key);
    }
    if (oldValue) {
        Ini::setValue(backup, section, key, *oldValue);
    }
}

void restoreIniValue(Ini::Tree& tree, const Ini::Tree& backup, const std::string& section, const std::string& key)
{
    if (Ini::hasKey(backup, section, key)) {
        Ini::setValue(tree, section, key, Ini::getValue(backup, section, key));
    } else {
        // A key missing from the backup is removed even if configure never touched it, so callers
        // check the backup first for keys that were changed only conditionally.
        Ini::removeKey(tree, section, key);
    }
}

void setIniValueWithBackup(Ini::Text& text, Ini::Tree& backup, const std::string& section, const std::string& key,
                           const std::optional<std::string>& value)
{
    const std::optional<std::string> oldValue = text.value(section, key);
    if (value) {
        text.setValue(section, key, *value);
    } else {
        text.removeKey(section, key);
    }
    if (oldValue) {
        Ini::setValue(backup, section, key, *oldValue);
    }
}

void restoreIniValue(Ini::Text& text, const Ini::Tree& backup, const std::string& section, const std::string& key)
{
    if (Ini::hasKey(backup, section, key)) {
        text.setValue(section, key, Ini::getValue(backup, section, key));
    } else {
        text.removeKey(section, key);
    }
}

} // namespace details

} // namespace Kestrix
