// The greeter's theme widget, which the display manager shows: once given
// the display manager's managers it builds and owns the whole greeter, the
// adapters over those managers, the login manager, the token and network
// monitors and the logon widget.
#pragma once

#include <memory>

#include <BaseThemeWidget.h>

class GreeterWidget;

namespace Managers {
class KeyboardManagerGreeter;
class LoginManager;
class PowerOffManagerGreeter;
class UsersManagerGreeter;
} // namespace Managers

namespace Utils {
class TokenMonitor;
namespace Network {
class Monitor;
}
} // namespace Utils

namespace Gui {

class ThemeWidget : public BaseThemeWidget {
    Q_OBJECT

public:
    explicit ThemeWidget(QWidget* parent = nullptr);
    // Destroys the application object first: that releases the token
    // monitor's slot threads, which the monitor joins as a child later.
    ~ThemeWidget() override;

    // Checks all four managers, then builds the greeter; a second call
    // tears the previous greeter down first. The check's std::runtime_error
    // leaves with nothing built.
    void insertManagers(GreeterManagers* managers) override;

    GreeterWidget* logonWidget() const { return logonWidget_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void tearDownGreeter();

    GreeterWidget* logonWidget_ = nullptr;
    std::unique_ptr<Managers::UsersManagerGreeter> usersAdapter_;
    std::unique_ptr<Managers::PowerOffManagerGreeter> powerOffAdapter_;
    std::unique_ptr<Managers::KeyboardManagerGreeter> keyboardAdapter_;
    std::unique_ptr<Managers::LoginManager> loginManager_;
    Utils::TokenMonitor* tokenMonitor_ = nullptr;
    Utils::Network::Monitor* networkMonitor_ = nullptr;
};

} // namespace Gui
