// An action bar icon that opens a pop-up panel below itself, right edges
// nearly aligned. The panel is a top-level Qt::Popup window (so Qt closes it
// on a click outside) that follows its content's size while open; a second
// click on the icon, or the bar's window becoming active again with the
// pointer elsewhere, closes it.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace Primitives {

class ButtonWithIcon;

class PopupButton : public QWidget {
    Q_OBJECT

public:
    // The pop-up must have a layout; the button takes it over (no Qt
    // parent, deleted later with the button).
    PopupButton(const QString& iconPath, QWidget* popupWidget, QWidget* parent = nullptr);
    PopupButton(const PopupButton&) = delete;
    PopupButton& operator=(const PopupButton&) = delete;
    ~PopupButton() override;

    void setPopupWidget(QWidget* popupWidget);
    QWidget* popupWidget() const { return popupWidget_; }
    void setIcon(const QString& iconPath);
    ButtonWithIcon& icon() const { return *icon_; }
    bool isActive() const { return active_; }

    void updatePopupPosition();

public slots:
    void setPopupWidgetActive(bool active);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool active_ = false;
    ButtonWithIcon* icon_;
    QPointer<QWidget> popupWidget_;
    QRect placedGeometry_;
    QPoint placedAt_;
};

} // namespace Primitives
