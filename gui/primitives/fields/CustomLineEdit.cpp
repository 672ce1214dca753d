/*
 * Paints a single-line entry field in three layers: a rounded box, the stock QLineEdit text over
 * it, and a placeholder while the text is empty. The line edit's own frame and background are
 * turned off so that the box shows through. Box, border and placeholder colours are looked up at
 * each paint, but the text colour is written into a style sheet, so a theme change has to go
 * through applyStyle as well as a repaint.
 */
#include "primitives/fields/CustomLineEdit.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

namespace {

constexpr int kFocusedFill = 6;
constexpr int kFill = 2;
constexpr int kErrorBorder = 4;
constexpr int kPlaceholderColor = 1;
constexpr int kTextColor = 0;

QFont fieldFont()
{
    QFont font(GuiParams::instance().fontFamily());
    font.setPixelSize(GuiParams::scaled(16));
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

CustomLineEdit::CustomLineEdit(const QString& placeholder, QWidget* parent)
    : QLineEdit(parent), placeholder_(placeholder), borderColor_(6), borderWidth_(GuiParams::scaled(1))
{
    connect(&GuiParams::instance(), &GuiParams::themeUpdated, this, [this] {
        applyStyle();
        update();
    });
    setFixedHeight(GuiParams::scaled(44));
    applyStyle();
    setFrame(false);
}

QString CustomLineEdit::styleSheetFor(const QFont& font)
{
    // A glyph that reaches left of its origin would be cut by the padding.
    const int bearing = QFontMetrics(font).minLeftBearing();
    // With scaled(12) at 12 and a left bearing of -2 the padding is 12 - 2 = 10; a bearing of zero
    // or more leaves it at 12.
    const int padding = GuiParams::scaled(12) - (bearing < 0 ? -bearing : 0);
    return "QLineEdit {background: transparent;padding-left:" + QString::number(padding) +
           "px;color: " + GuiParams::instance().color(kTextColor).name() +
           ";lineedit-password-character: 8226;}";
}

void CustomLineEdit::applyStyle()
{
    const QFont font = fieldFont();
    setFont(font);
    setStyleSheet(styleSheetFor(font));
}

void CustomLineEdit::setBorderColor(const VdColor& color)
{
    borderColor_ = color;
    repaint();
}

void CustomLineEdit::setBorderWidth(int width)
{
    borderWidth_ = width;
    repaint();
}

void CustomLineEdit::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // A stroke is centred on its path, so the box is inset by half the border to keep the
        // outer half inside the widget. A width of 2 gives an offset of 1 and a box 2 smaller each
        // way; a width of 1 gives an offset of 0 by integer division.
        const int half = borderWidth_ / 2;
        path.addRoundedRect(QRectF(half, half, width() - borderWidth_, height() - borderWidth_),
                            GuiParams::scaled(8), GuiParams::scaled(8));
        QPen pen(error_ ? GuiParams::instance().color(kErrorBorder) : borderColor_.resolve());
        pen.setWidth(error_ ? GuiParams::scaled(2) : borderWidth_);
        pen.setStyle(Qt::SolidLine);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::BevelJoin);
        painter.fillPath(path, GuiParams::instance().color(hasFocus() ? kFocusedFill : kFill));
        painter.strokePath(path, pen);
    }
    // The painter above lives in its own block so that it has ended before the base class opens
    // another one on the same widget.
    QLineEdit::paintEvent(event);
    if (text().isEmpty()) {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(GuiParams::instance().color(kPlaceholderColor));
        const int inset = GuiParams::scaled(12);
        Utils::drawElidedText(painter, placeholder_, QRect(QPoint(inset, inset), rect().bottomRight()));
    }
}

} // namespace Primitives
