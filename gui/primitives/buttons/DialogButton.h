// The filled action button of the forms and dialogs, with one of a fixed
// set of captions.
#pragma once

#include <QAbstractButton>

namespace Primitives {

class Label;

class DialogButton : public QAbstractButton {
public:
    enum Kind : int { Continue = 0, Change = 1, GoToDesktop = 2, Unblock = 3 };

    explicit DialogButton(int kind, QWidget* parent = nullptr);

    // A kind without a caption keeps the caption as it was.
    void setType(int kind);
    int type() const { return kind_; }
    const Label& caption() const { return *caption_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Label* caption_;
    int kind_ = Continue;
};

} // namespace Primitives
