/*
 * Shows a translated caption chosen once, at construction, and draws nothing else. The button adds
 * only input handling: the usual QAbstractButton clicks, plus Return and Enter.
 */
#include "primitives/buttons/NavigationButton.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "primitives/look/GuiParams.h"
#include "primitives/look/Paddings.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

NavigationButton::NavigationButton(int kind, QWidget* parent)
    : QAbstractButton(parent),
      caption_(LabelBuilder()
                   .text(Kestrix::trToQString(kindText(kind)))
                   .alignment(Qt::AlignCenter)
                   .color(VdColor(5))
                   .pixelSize(GuiParams::scaled(16))
                   .weight(57)
                   .build())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(GuiParams::scaled(44));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(GuiParams::scaled(Paddings::kButtonCaption));
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption_);
}

// Static and free of members, so the constructor can call it while the members are still being
// initialised.
const char* NavigationButton::kindText(int kind)
{
    switch (kind) {
    case Back:
        return "Back";
    case TryAgain:
        return "Try again";
    case ChangeUser:
        return "Change user";
    case Ok:
        return "OK";
    default:
        return "";
    }
}

// QAbstractButton leaves paintEvent() pure virtual, so the class needs this body even though the
// Label does the drawing.
void NavigationButton::paintEvent(QPaintEvent*) {}

void NavigationButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        // Returning here keeps the event accepted, so the same Enter doesn't go on to the parent
        // widget.
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace Primitives
