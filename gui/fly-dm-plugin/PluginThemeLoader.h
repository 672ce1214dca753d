// The plug-in object the display manager obtains from the greeter plug-in:
// it installs the greeter's logger and makes the theme widget. Its entry
// points (qt_plugin_instance, qt_plugin_query_metadata) are generated from
// the metadata below: one object at a time, held by a guarded pointer, a
// new one once the display manager has destroyed it.
#pragma once

#include <AbstractPluginThemeLoader.h>

namespace Gui {

class PluginThemeLoader : public AbstractPluginThemeLoader {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "fly-qdm/0.0")
    Q_INTERFACES(AbstractPluginThemeLoader)

public:
    explicit PluginThemeLoader(QObject* parent = nullptr);

    // Without parent; the display manager owns it.
    BaseThemeWidget* createThemeWidget() override;
};

} // namespace Gui
