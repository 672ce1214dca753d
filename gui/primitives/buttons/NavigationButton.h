// A plain text button of the forms and status pages: "Back", "Try again",
// "Change user" or "OK" by kind. Enter clicks it.
#pragma once

#include <QAbstractButton>

namespace Primitives {

class Label;

class NavigationButton : public QAbstractButton {
    Q_OBJECT

public:
    enum Kind : int {
        Back = 0,
        TryAgain = 1,
        ChangeUser = 2,
        Ok = 3,
    };

    explicit NavigationButton(int kind, QWidget* parent = nullptr);

    // Untranslated; empty for a kind outside the four.
    static const char* kindText(int kind);
    Label& caption() const { return *caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Label* caption_;
};

} // namespace Primitives
