// The widget set's text widget. It lays its text out itself: line breaks
// ("\n" and <br>), optional word wrap and elision, a small markup (<b>, <u>,
// <colorId=N>) when rich text is on, theme colours, a fixed line pitch and
// an optional mouse selection that is only highlighted, never copied.
#pragma once

#include <optional>
#include <vector>

#include <QFont>
#include <QString>
#include <QWidget>

#include "primitives/look/VdColor.h"

namespace Primitives {

class Label : public QWidget {
public:
    struct Fragment {
        QString text;
        QFont font;
        VdColor color; // unset: the label's text colour
        int width = 0;
    };
    struct Line {
        std::vector<Fragment> fragments;
        int width = 0;
        int x = 0;
        int y = 0;
    };
    // A caret position: fragment number in reading order, characters before.
    struct Position {
        int fragment = 0;
        int index = 0;
    };

    explicit Label(QWidget* parent = nullptr);
    Label(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    void setTextColor(const VdColor& color);
    const VdColor& textColor() const { return textColor_; }
    void setDisabledTextColor(const VdColor& color);
    void setAlignment(Qt::Alignment alignment);
    void setWordWrap(bool on);
    void setElide(bool on);
    void setLineHeight(int pixels);
    void setRichText(bool on);
    void setSelectable(bool on);
    void invalidate();

    int lineHeight() const { return lineHeight_; }
    bool hasMarkup() const { return hasMarkup_; }

    // The layout as the last pass left it (runs a pass when one is due).
    const std::vector<Line>& lines();
    std::optional<Position> selectionStart() const { return selectionStart_; }
    std::optional<Position> selectionEnd() const { return selectionEnd_; }
    std::optional<Position> hitTest(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Elides to the width as the label does: the leading characters that
    // fit, then "...", or "..." alone when not even one pixel is left.
    static QString elided(const QString& text, int width, const QFont& font);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct RunningStyle {
        QFont font;
        VdColor color;
    };

    void layoutPass();
    void layoutParagraph(const QString& paragraph, RunningStyle& style, int availableWidth);
    void computeWidths();
    void applyTag(const QString& tag, const QString& value, RunningStyle& style) const;
    void positionLines();
    void updateHasMarkup();
    int effectiveLineHeight() const;
    void paintSelection(QPainter& painter) const;

    QString text_;
    QFont font_;
    VdColor textColor_;
    VdColor disabledTextColor_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    bool richText_ = false;
    bool hasMarkup_ = false;
    bool wordWrap_ = false;
    bool elide_ = false;
    int lineHeight_ = 0;
    bool selectable_ = false;
    bool contentDirty_ = true;
    bool geometryDirty_ = true;

    std::vector<Line> lines_;
    int widestLine_ = 0;
    int blockHeight_ = 0;
    int naturalWidth_ = 0;
    int minimumWidth_ = 0;

    std::optional<Position> selectionStart_;
    std::optional<Position> selectionEnd_;
    QPoint pressPoint_;
};

} // namespace Primitives
