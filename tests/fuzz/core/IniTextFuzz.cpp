// The line editor of INI files on any text the reader takes, as the display
// manager configurators get LightDM's and fly-dm's files: the text comes
// back unchanged when nothing is edited, each section's values read as the
// reader reads them, a value set reads back with the other keys unchanged,
// and setting the old value again gives the very bytes the editor started
// from.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "core/Ini.h"
#include "core/IniText.h"
#include "core/KestrixException.h"

namespace {

namespace Ini = Kestrix::Ini;

std::optional<Ini::Tree> read(const std::string& text)
{
    try {
        return Ini::parse(text);
    } catch (const Kestrix::IniParseError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::string text = input.text();
    const auto tree = read(text);
    if (!tree) {
        return 0;
    }
    const Ini::Text unchanged(text);
    check(unchanged.str() == text);

    for (const auto& [section, entries] : *tree) {
        for (const auto& [key, entry] : entries) {
            check(unchanged.value(section, key) == entry.data());

            Ini::Text edited(text);
            edited.setValue(section, key, "kestrix-value");
            const auto after = read(edited.str());
            check(after.has_value());
            check(Ini::getValue(*after, section, key) == "kestrix-value");
            Ini::Tree expected = *tree;
            Ini::setValue(expected, section, key, "kestrix-value");
            check(*after == expected);

            edited.setValue(section, key, entry.data());
            check(edited.str() == text);
        }
    }

    // A key of its own added and taken away again.
    Ini::Text added(text);
    added.setValue("kestrix-section", "kestrix-key", "v");
    const auto withKey = read(added.str());
    check(withKey.has_value() && Ini::getValue(*withKey, "kestrix-section", "kestrix-key") == "v");
    added.removeKey("kestrix-section", "kestrix-key");
    check(read(added.str()) == tree);
    return 0;
}
