#include "IniBackup.h"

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

namespace details {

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
        Ini::removeKey(tree, section, key);
    }
}

} // namespace details

} // namespace Kestrix
