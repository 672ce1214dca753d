// Painting and text-fitting helpers the widgets share. Stateless; GUI
// thread only.
#pragma once

#include <QBitmap>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QLayout;
class QPainter;
class QSvgRenderer;
class QWidget;

namespace Primitives::Utils {

// Deletes every item, every item's widget and every nested layout (each
// once), depth first. A null layout is left alone.
void clearLayout(QLayout* layout);

// Right-elided to the rectangle's width in the painter's font, drawn top
// left.
void drawElidedText(QPainter& painter, const QString& text, const QRect& rect);

// Every pixel takes the colour and keeps its own alpha.
void colorizeImage(QImage& image, const QColor& color);

// Breaks at single blanks so that no line is wider than the width, except
// a word that is wider alone; line feeds are kept as paragraph breaks.
QString wrapText(const QString& text, const QFont& font, int width);

// The SVG at the logical size, in pixels of the painter's device ratio.
QImage renderSvg(QSvgRenderer& renderer, const QPainter& painter, const QSize& size);

// The widget's painted (non-transparent) pixels as a bitmap.
QBitmap shapeMask(QWidget& widget);

// Fills the widget and cuts it to a rounded rectangle through its mask.
void paintRoundedBackground(QPainter& painter, int radius, QWidget& widget, const QColor& color);

// Paints the widget's whole area as an antialiased rounded rectangle of
// the colour, without an outline.
void fillRoundedRect(QWidget& widget, const QColor& color, int radius);

// The dialogs' panel: a rounded rectangle in the panel colour with a thin
// outline.
void paintDialogFrame(QWidget& widget);

} // namespace Primitives::Utils
