// The object a greeter plug-in gives the display manager: its one factory
// makes the login screen.
#pragma once

#include <QObject>
#include <QtPlugin>

class BaseThemeWidget;

class AbstractPluginThemeLoader : public QObject {
    Q_OBJECT

public:
    explicit AbstractPluginThemeLoader(QObject* parent = nullptr);
    ~AbstractPluginThemeLoader() override;

    // A new widget without parent; the caller owns it.
    virtual BaseThemeWidget* createThemeWidget() = 0;
};

#define AbstractPluginThemeLoader_iid "fly-qdm/0.0"
Q_DECLARE_INTERFACE(AbstractPluginThemeLoader, AbstractPluginThemeLoader_iid)
