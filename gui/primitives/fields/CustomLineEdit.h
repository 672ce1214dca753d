// The single-line entry field of the widget set: a rounded box filled
// brighter while focused, its own placeholder (shown also while focused),
// a border that an error overrides.
#pragma once

#include <QLineEdit>

#include "primitives/look/VdColor.h"

namespace Primitives {

class CustomLineEdit : public QLineEdit {
public:
    explicit CustomLineEdit(const QString& placeholder, QWidget* parent = nullptr);

    void setBorderColor(const VdColor& color);
    void setBorderWidth(int width);
    // Takes effect at the next repaint.
    void setError(bool error) { error_ = error; }
    bool error() const { return error_; }

    const QString& placeholder() const { return placeholder_; }
    const VdColor& borderColor() const { return borderColor_; }
    int borderWidth() const { return borderWidth_; }

    // The style sheet for the current theme and font.
    static QString styleSheetFor(const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStyle();

    bool error_ = false;
    QString placeholder_;
    VdColor borderColor_;
    int borderWidth_;
};

} // namespace Primitives
