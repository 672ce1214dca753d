/*
 * Collects stateless helpers for emptying layouts, fitting text, tinting and rendering images, and
 * painting rounded shapes. Some draw through a painter the caller passes in, while fillRoundedRect
 * and paintDialogFrame open their own on the widget. Those two belong inside that widget's
 * paintEvent, at a moment when no other painter is active on it.
 */
#include "primitives/look/DrawingUtils.h"

#include <cmath>

#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QSvgRenderer>
#include <QTextOption>
#include <QWidget>

#include "primitives/look/GuiParams.h"

namespace Primitives::Utils {

// The layout itself survives empty and can be refilled. Widgets are deleted at once, not through
// deleteLater, so do not call this from a slot triggered by a widget inside the layout.
void clearLayout(QLayout* layout)
{
    if (layout == nullptr) {
        return;
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QLayout* nested = item->layout()) {
            // The nested layout is the item itself: deleting it once frees both.
            clearLayout(nested);
            // Has to follow the recursive call, since deleting a layout does not delete the
            // widgets it manages.
            delete nested;
            continue;
        }
        // The widget goes first because the item is what leads to it. For a spacer widget() is
        // null and the delete does nothing.
        delete item->widget();
        delete item;
    }
}

// The width is measured in the painter's current font, so set the font before calling.
void drawElidedText(QPainter& painter, const QString& text, const QRect& rect)
{
    const QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(QRectF(rect), elided, QTextOption());
}

void colorizeImage(QImage& image, const QColor& color)
{
    QPainter painter(&image);
    // SourceIn multiplies the colour's alpha by the pixel's. An opaque colour leaves the pixel's
    // alpha as it is; a colour of alpha 163 over a pixel of alpha 128 gives about 82.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

// Fills lines greedily. With characters 10 pixels wide and a width of 50, "ab cd efg" first
// collects "ab cd", which is exactly 50 and still fits; adding "efg" would make 90, so the line is
// flushed and "efg" starts the next.
QString wrapText(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    QString result;
    QString line;
    const auto appendLine = [&result, &line] {
        if (!result.isEmpty()) {
            result += QLatin1Char('\n');
        }
        result += line;
    };
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(candidate) > width) {
                appendLine();
                // The word is taken over without a check of its own width, so one that is too wide
                // ends up on a line by itself.
                line = word;
            } else {
                line = candidate;
            }
        }
        appendLine();
        line.clear();
    }
    return result;
}

// The painter is only asked for its device's ratio, so it must be active; nothing is drawn with
// it. At ratio 1.5 a 24 by 24 size gives an image of 36 by 36 pixels.
QImage renderSvg(QSvgRenderer& renderer, const QPainter& painter, const QSize& size)
{
    const double ratio = painter.device()->devicePixelRatioF();
    QImage image(static_cast<int>(std::lround(size.width() * ratio)), static_cast<int>(std::lround(size.height() * ratio)),
                 QImage::Format_ARGB32);
    // Set before the painter is opened, so that the render call below can use logical coordinates.
    // The fill is needed because a new QImage holds uninitialised pixels.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter imagePainter(&image);
    renderer.render(&imagePainter, QRectF(0, 0, size.width(), size.height()));
    return image;
}

QBitmap shapeMask(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(QColor(255, 255, 255, 0));
    // Leaving out DrawWindowBackground keeps the widget's background from filling the image and so
    // the whole mask.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QBitmap mask(widget.size());
    mask.clear();
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::color1, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Any alpha above 0 counts, so faint antialiased edges belong to the shape in full.
            if (qAlpha(image.pixel(x, y)) != 0) {
                painter.drawPoint(x, y);
            }
        }
    }
    return mask;
}

// The fill covers the corners too; it is the mask that cuts them off. A mask has one bit per
// pixel, so the edge is hard, and it also clips child widgets and mouse input.
void paintRoundedBackground(QPainter& painter, int radius, QWidget& widget, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(0, 0, widget.width(), widget.height()), color);
    QBitmap mask(widget.size());
    mask.clear();
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.setPen(Qt::NoPen);
        maskPainter.setBrush(Qt::color1);
        maskPainter.drawRoundedRect(QRect(0, 0, widget.width(), widget.height()), radius, radius, Qt::AbsoluteSize);
    }
    // The inner block has ended the mask's painter by now, so the bitmap is complete and no longer
    // being painted on.
    widget.setMask(mask);
}

void fillRoundedRect(QWidget& widget, const QColor& color, int radius)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(widget.rect(), radius, radius);
}

void paintDialogFrame(QWidget& widget)
{
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(GuiParams::instance().color(6), GuiParams::scaled(1), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Colour 2 is translucent in both themes, with alpha 163 in light and 122 in dark, so what
    // lies behind the panel shows through.
    painter.setBrush(GuiParams::instance().color(2));
    const int radius = GuiParams::scaled(12);
    painter.drawRoundedRect(QRect(0, 0, widget.width(), widget.height()), radius, radius);
}

} // namespace Primitives::Utils
