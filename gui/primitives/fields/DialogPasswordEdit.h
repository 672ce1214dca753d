// The secret entry field: bullets by default, the eye shows the text. A
// secret cannot leave it or enter it through the clipboard, the X primary
// selection, a drop or the context menu, and it keeps no undo history.
#pragma once

#include <QSize>

#include "primitives/fields/CustomLineEdit.h"

namespace Primitives {

class DialogPasswordWatchButton;

class DialogPasswordEdit : public CustomLineEdit {
    Q_OBJECT

public:
    explicit DialogPasswordEdit(const QString& placeholder, QWidget* parent = nullptr);

    // Wins over the text-shown border.
    void setError(bool error);
    bool hasError() const { return error_; }
    DialogPasswordWatchButton& eyeButton() const { return *eye_; }

    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void textPresent(bool present);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onEyeClicked();

private:
    void updateFont();
    void updateBorder();

    DialogPasswordWatchButton* eye_;
    bool error_ = false;
};

} // namespace Primitives
