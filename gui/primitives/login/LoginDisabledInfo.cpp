/*
 * Builds a fixed notice once, in the constructor: a heading and one wrapping label per reason on a
 * rounded background. The reasons are also kept as a list for callers to read back; nothing
 * updates the labels later, so other reasons need a new notice.
 */
#include "primitives/login/LoginDisabledInfo.h"

#include <QVBoxLayout>

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

LoginDisabledInfo::LoginDisabledInfo(const QStringList& reasons, QWidget* parent)
    : QWidget(parent), reasons_(reasons)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    const int margin = GuiParams::scaled(12);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(GuiParams::scaled(8));
    Label* heading = LabelBuilder()
                         .text(Kestrix::trToQString("Unavailable to login in system:"))
                         .color(VdColor(0))
                         .lineHeight(GuiParams::scaled(20))
                         .pixelSize(GuiParams::scaled(14))
                         .build();
    heading->setFixedHeight(GuiParams::scaled(20));
    layout->addWidget(heading);
    // An empty list would leave a heading alone, which is why LoginHolder::createTokenIssuesInfo
    // returns null instead of building one.
    for (const QString& reason : reasons) {
        layout->addWidget(LabelBuilder()
                              .text(reason)
                              .color(VdColor(1))
                              .lineHeight(GuiParams::scaled(20))
                              .pixelSize(GuiParams::scaled(14))
                              .wordWrap(true)
                              .build());
    }
}

void LoginDisabledInfo::paintEvent(QPaintEvent*)
{
    // Only the background is drawn here; the labels are child widgets and paint themselves over it
    // afterwards.
    Utils::fillRoundedRect(*this, VdColor(6).resolve(), GuiParams::scaled(8));
}

} // namespace Primitives
