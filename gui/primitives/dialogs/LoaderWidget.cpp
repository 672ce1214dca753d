/*
 * Shows a spinner or a result picture above a message line. The kind is fixed at construction;
 * setText applies it together with the message, so it ends the constructor and can be called again
 * for a new text. For the spinner an endless animation writes the angle property, setAngle stores
 * the value and asks for a repaint, and paintEvent draws two arcs from it in the place of the
 * hidden picture.
 */
#include "primitives/dialogs/LoaderWidget.h"

#include <QPainter>
#include <QSvgWidget>
#include <QVBoxLayout>

#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

namespace {
constexpr int kPictureSize = 64;
constexpr int kPenWidth = 4;
constexpr int kWidth = 362;
constexpr int kOuterArcColor = 4;
constexpr int kInnerArcColor = 5;
// Degrees, clockwise.
constexpr int kArcSpan = -300;
} // namespace

LoaderWidget::LoaderWidget(int kind, const QString& message, QWidget* parent)
    : QWidget(parent), kind_(kind), picture_(new QSvgWidget),
      message_(LabelBuilder()
                   .alignment(Qt::AlignCenter)
                   .color(VdColor(1))
                   .pixelSize(GuiParams::scaled(16))
                   .weight(QFont::Normal)
                   .lineHeight(GuiParams::scaled(20))
                   .wordWrap(true)
                   .sizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding)
                   .build()),
      rotation_(new QPropertyAnimation(this, "angle", this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(GuiParams::scaled(kWidth));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(GuiParams::scaled(16));
    layout->setAlignment(Qt::AlignTop);

    picture_->setFixedSize(GuiParams::scaled(kPictureSize), GuiParams::scaled(kPictureSize));
    // The spinner is drawn in the picture's place while the picture hides;
    // the hidden message line keeps its room too, so that the picture
    // stays where it is on the page whether a message shows or not.
    for (QWidget* part : {static_cast<QWidget*>(picture_), static_cast<QWidget*>(message_)}) {
        QSizePolicy keepPlace = part->sizePolicy();
        keepPlace.setRetainSizeWhenHidden(true);
        part->setSizePolicy(keepPlace);
    }
    message_->setFixedWidth(GuiParams::scaled(kWidth));
    layout->addWidget(picture_, 0, Qt::AlignHCenter);
    layout->addWidget(message_, 0, Qt::AlignHCenter);

    // The angle falls from 0 to -360, which looks the same as 0, so the endless loop has no jump.
    // One turn takes 1.8 seconds, 5 ms a degree.
    rotation_->setStartValue(0);
    rotation_->setEndValue(-360);
    rotation_->setDuration(1800);
    rotation_->setLoopCount(-1);
    // Comes last: the layout has given both parts a parent by now, so showing them does not open
    // windows of their own, and the rotation has its range before it can start.
    setText(message);
}

void LoaderWidget::setText(const QString& message)
{
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
    switch (kind_) {
    case Success:
        rotation_->stop();
        picture_->load(QStringLiteral(":images/success"));
        picture_->show();
        break;
    case Failure:
        rotation_->stop();
        picture_->load(QStringLiteral(":images/failed"));
        picture_->show();
        break;
    default:
        // A running rotation goes on where it is.
        if (rotation_->state() != QAbstractAnimation::Running) {
            rotation_->start();
        }
        picture_->hide();
        break;
    }
    update();
}

void LoaderWidget::setAngle(int angle)
{
    angle_ = angle;
    update();
}

QRect LoaderWidget::outerArc() const
{
    // The pen is centred on the arc's line, so half its width comes off each side to keep the
    // stroke inside the picture: at scale 1 the 64 pixel square becomes 60.
    const int shrink = GuiParams::scaled(kPenWidth) / 2;
    return picture_->geometry().adjusted(shrink, shrink, -shrink, -shrink);
}

QRect LoaderWidget::innerArc() const
{
    // A quarter of the picture plus half the pen: at scale 1, 16 + 2 = 18 off each side, which
    // leaves a 28 pixel square.
    const int shrink = GuiParams::scaled(kPictureSize) / 4 + GuiParams::scaled(kPenWidth) / 2;
    return picture_->geometry().adjusted(shrink, shrink, -shrink, -shrink);
}

void LoaderWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (kind_ != Loading) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto arc = [&painter](const QRect& rect, int startDegrees, int colorId) {
        painter.setPen(QPen(VdColor(colorId).resolve(), GuiParams::scaled(kPenWidth), Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree.
        painter.drawArc(rect, startDegrees * 16, kArcSpan * 16);
    };
    arc(outerArc(), angle_, kOuterArcColor);
    // The mirrored angle turns the inner arc against the outer one: while angle_ goes from 0 to
    // -90, this start goes from -180 to -90.
    arc(innerArc(), -180 - angle_, kInnerArcColor);
}

} // namespace Primitives
