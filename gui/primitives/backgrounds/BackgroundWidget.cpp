/*
 * Keeps two images: the source as read from disk or resources, and a copy scaled to cover the
 * widget. A theme change reads the source again, while a resize only scales it anew, so quality is
 * not lost over repeated resizes. Painting uses the ready copy.
 */
#include "primitives/backgrounds/BackgroundWidget.h"

#include <cmath>

#include <QImageReader>
#include <QPainter>

#include "core/Logger.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

namespace {
// One line per process for all wallpapers, however often the themes
// switch.
bool wallpaperErrorPending = true;
} // namespace

BackgroundWidget::BackgroundWidget(QWidget* parent) : QWidget(parent)
{
    connect(&GuiParams::instance(), &GuiParams::themeUpdated, this, &BackgroundWidget::onThemeUpdated);
    loadImage();
}

void BackgroundWidget::loadImage()
{
    const QString& custom = GuiParams::instance().customWallpaper();
    // Cleared first, so that a failed read falls through to the default and not to the previous
    // theme's picture.
    sourceImage_ = QImage();
    if (!custom.isEmpty()) {
        sourceImage_ = QImageReader(custom).read();
        if (sourceImage_.isNull() && wallpaperErrorPending) {
            wallpaperErrorPending = false;
            Kestrix::logger().logError("Couldn't read the custom background image");
        }
    }
    if (sourceImage_.isNull()) {
        sourceImage_ = QImageReader(GuiParams::instance().defaultBackground()).read();
    }
    rescale();
}

void BackgroundWidget::onThemeUpdated()
{
    loadImage();
    update();
}

void BackgroundWidget::resizeEvent(QResizeEvent* event)
{
    rescale();
    QWidget::resizeEvent(event);
}

void BackgroundWidget::rescale()
{
    if (sourceImage_.isNull()) {
        displayImage_ = QImage();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    sourceImage_.setDevicePixelRatio(ratio);
    // Device pixels, rounded up so that no edge stays uncovered: width 1001 at ratio 1.25 is
    // 1251.25, hence 1252.
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    displayImage_ = sourceImage_.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

void BackgroundWidget::paintEvent(QPaintEvent* event)
{
    if (!displayImage_.isNull()) {
        QPainter painter(this);
        // In logical units, to centre the picture vertically: a 1600 x 1200 source in a 1600 x 900
        // widget covers 1200, so it is drawn at y = -150. x stays 0, so a wider picture is cut at
        // its right.
        const int coveringHeight = sourceImage_.size().scaled(size(), Qt::KeepAspectRatioByExpanding).height();
        painter.drawImage(QPoint(0, -((coveringHeight - height()) / 2)), displayImage_);
    }
    QWidget::paintEvent(event);
}

} // namespace Primitives
