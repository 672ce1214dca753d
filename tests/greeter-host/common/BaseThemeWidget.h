// The display manager's login screen as a plug-in makes it: a widget that
// is given the managers, then shown.
#pragma once

#include <QPixmap>
#include <QWidget>

class GreeterManagers;

class BaseThemeWidget : public QWidget {
    Q_OBJECT

public:
    explicit BaseThemeWidget(QWidget* parent = nullptr);
    ~BaseThemeWidget() override;

    // A theme that overrides it calls it first.
    virtual void insertManagers(GreeterManagers* managers);
    // Shows the widget and runs the application's event loop; its result.
    virtual int exec();
    // What the screen shows behind the theme; none here.
    virtual QPixmap backgroundPixmap() const;

private:
    GreeterManagers* managers_ = nullptr;
};
