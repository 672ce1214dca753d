// A greeter plug-in for the host's own checks: its theme widget fetches the
// four managers, casts them to their classes, as a greeter does, and says
// what it found on standard output ("probe: ..."). A missing manager or one
// of the wrong class is thrown as a std::runtime_error.
#pragma once

#include <AbstractPluginThemeLoader.h>
#include <BaseThemeWidget.h>

class ProbeThemeWidget : public BaseThemeWidget {
    Q_OBJECT

public:
    void insertManagers(GreeterManagers* managers) override;
};

class ProbePlugin : public AbstractPluginThemeLoader {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "fly-qdm/0.0")
    Q_INTERFACES(AbstractPluginThemeLoader)

public:
    BaseThemeWidget* createThemeWidget() override;
};
