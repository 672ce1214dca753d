#include "fly-dm-plugin/PluginThemeLoader.h"

#include <syslog.h>

#include "fly-dm-plugin/ThemeWidget.h"
#include "logsinks/GuiLogger.h"
#include "primitives/look/Resources.h"

namespace Gui {

PluginThemeLoader::PluginThemeLoader(QObject* parent) : AbstractPluginThemeLoader(parent)
{
    setupGuiLogger("fly-dm-greeter", LOG_DAEMON);
    // The widgets' images and fonts, before the first widget.
    Primitives::registerResources();
}

BaseThemeWidget* PluginThemeLoader::createThemeWidget()
{
    // The caller owns it.
    return new ThemeWidget;
}

} // namespace Gui
