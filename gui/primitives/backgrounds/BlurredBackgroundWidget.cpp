/*
 * Paints a rounded panel behind the target's content: a blurred cut-out of what the source shows
 * there, then a colour wash and a border. Events of both widgets queue updateBackground, which
 * renders again only if a geometry or the theme has changed. The blurred picture is kept between
 * paints, so paintEvent itself stays cheap. Without a source only the wash and border are drawn.
 */
#include "primitives/backgrounds/BlurredBackgroundWidget.h"

#include <QBitmap>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>

#include "primitives/look/GuiParams.h"
#include "primitives/look/VdColor.h"

namespace Primitives {

namespace {
constexpr int kWashColor = 2;
constexpr int kBorderColor = 3;
constexpr int kCornerRadius = 12;
constexpr qreal kBlurRadius = 64;
} // namespace

// The source may be null; the target may not, as it is the parent and is used unchecked.
BlurredBackgroundWidget::BlurredBackgroundWidget(QWidget* source, QWidget* target)
    : QWidget(target), source_(source), target_(target)
{
    setContentsMargins(0, 0, 0, 0);
    // Deferred: many events arrive at once, one check after them is enough.
    connect(this, &BlurredBackgroundWidget::needUpdate, this, &BlurredBackgroundWidget::updateBackground,
            Qt::QueuedConnection);
    target_->installEventFilter(this);
    if (source_ != nullptr) {
        source_->installEventFilter(this);
    }
    // A new theme moves nothing, so the geometry comparison would miss it; the flag forces the
    // rendering.
    connect(&GuiParams::instance(), &GuiParams::themeUpdated, this, [this] {
        forceUpdate_ = true;
        updateBackground();
    });
}

bool BlurredBackgroundWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Any event will do, since updateBackground sorts out the ones that matter. The event itself
    // goes on to the base class.
    if (watched == target_ || (source_ != nullptr && watched == source_)) {
        emit needUpdate();
    }
    return QWidget::eventFilter(watched, event);
}

// A window is measured on the screen, a child within its parent. Results are compared only with
// earlier ones of the same widget.
QRect BlurredBackgroundWidget::geometryOf(const QWidget& widget)
{
    return widget.isWindow() ? QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()) : widget.geometry();
}

void BlurredBackgroundWidget::updateBackground()
{
    // Returns before the flag is cleared, so a theme change while hidden is made up for by the
    // events that come when the target is shown.
    if (!target_->isVisible()) {
        return;
    }
    bool force = forceUpdate_;
    forceUpdate_ = false;
    const QRect targetGeometry = geometryOf(*target_);
    if (targetGeometry != lastTargetGeometry_) {
        lastTargetGeometry_ = targetGeometry;
        force = true;
    }
    if (source_ == nullptr) {
        if (force) {
            render();
        }
        return;
    }
    const QRect sourceGeometry = geometryOf(*source_);
    if (sourceGeometry != lastSourceGeometry_) {
        lastSourceGeometry_ = sourceGeometry;
        force = true;
    }
    // Rendering the source sends it paint events, which pass through eventFilter and queue another
    // check. That check finds nothing changed and ends here; rendering regardless would go on
    // forever.
    if (force) {
        render();
    }
}

QPixmap BlurredBackgroundWidget::blurredSource() const
{
    QPixmap picture(source_->size());
    picture.fill(Qt::transparent);
    source_->render(&picture, QPoint(0, 0), QRegion(),
                    QWidget::RenderFlags(QWidget::DrawWindowBackground | QWidget::DrawChildren));

    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(picture);
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(kBlurRadius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    // The scene owns the item and the item its effect, so both go with the scene.
    scene.addItem(item);
    {
        QPainter painter(&picture);
        scene.render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
    }
    // With the source at (100, 50) on the screen and the target at (400, 250), the cut-out starts
    // at (300, 200) in the picture.
    const QPoint offset = target_->mapToGlobal(QPoint(0, 0)) - source_->mapToGlobal(QPoint(0, 0));
    return picture.copy(QRect(offset, target_->size()));
}

void BlurredBackgroundWidget::render()
{
    // Below its siblings, or the panel would cover the target's other children.
    lower();
    if (source_ != nullptr) {
        blurred_ = blurredSource();
        ++renderCount_;
    }
    // A changed size brings a resizeEvent and with it a new mask; update is still needed when the
    // size stays the same.
    resize(target_->size());
    update();
}

void BlurredBackgroundWidget::resizeEvent(QResizeEvent* event)
{
    // The mask follows the size alone: set here, never while painting,
    // where a changed mask would schedule yet another paint.
    const qreal radius = GuiParams::scaled(kCornerRadius);
    QBitmap mask(size());
    mask.fill(Qt::color0);
    {
        // The painter must be finished before setMask uses the bitmap; hence the inner scope.
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        maskPainter.setPen(Qt::NoPen);
        maskPainter.setBrush(Qt::color1);
        maskPainter.drawRoundedRect(rect(), radius, radius);
    }
    setMask(mask);
    QWidget::resizeEvent(event);
}

void BlurredBackgroundWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!blurred_.isNull()) {
        painter.drawPixmap(0, 0, blurred_);
    }
    const int p = GuiParams::scaled(1);
    const qreal radius = GuiParams::scaled(kCornerRadius);
    // Inset by one scaled pixel, so that the border, centred on the path, is not cut by the
    // widget's edge: unscaled, 200 x 100 gives 198 x 98 at (1, 1).
    const QRect panel(p, p, width() - 2 * p, height() - 2 * p);
    QPainterPath rounded;
    rounded.addRoundedRect(panel, radius, radius);
    painter.fillPath(rounded, VdColor(kWashColor).resolve());
    painter.setPen(QPen(VdColor(kBorderColor).resolve(), GuiParams::scaled(1), Qt::SolidLine, Qt::SquareCap,
                        Qt::BevelJoin));
    painter.drawPath(rounded);

    QWidget::paintEvent(event);
}

} // namespace Primitives
