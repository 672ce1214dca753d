/*
 * Turns the configuration file into a tree of sections and picks a theme's two image paths from
 * it, replacing read and parse failures with an empty tree so that callers need no error handling.
 */
#include "primitives/look/GuiConfig.h"

#include <filesystem>
#include <system_error>

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "utils/Files.h"

namespace Primitives {

GuiConfig loadGuiConfig()
{
    std::error_code error;
    // The error_code overload does not throw: a path whose status cannot be determined counts as
    // missing and leaves no log line.
    if (!std::filesystem::exists(kGuiConfigPath, error)) {
        return {};
    }
    std::string text;
    try {
        text = Utils::readFile(kGuiConfigPath);
    } catch (...) {
        // The screens must come up whatever the administrator left there.
        Kestrix::logger().logError(Kestrix::appendExceptionText("Couldn't read the gui configuration file", ": "));
        return {};
    }
    return parseGuiConfig(text);
}

GuiConfig parseGuiConfig(const std::string& text)
{
    try {
        // Catching here as well lets parseGuiConfig be called directly with any text.
        return Kestrix::Ini::parse(text);
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Couldn't parse the gui configuration file", ": "));
        return {};
    }
}

ThemeImages themeImages(const GuiConfig& config, const std::string& section)
{
    return {Kestrix::Ini::getValue(config, section, "wallpaper"), Kestrix::Ini::getValue(config, section, "logo")};
}

} // namespace Primitives
