/*
 * Builds the fixed caption of the login column and two centred notices made of an icon above a
 * text. Both notices hand themselves to buildNotice, which installs the layout and returns it so
 * that the caller can still adjust it. The widgets hold no state of their own: LoginVariants
 * creates the caption once and a fresh notice, when one is needed, on a refill.
 */
#include "primitives/login/LoginVariantNotices.h"

#include <QPainter>
#include <QVBoxLayout>

#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

namespace {

constexpr int kLineColor = 3;
constexpr int kNoticeColor = 1;

// An icon, a gap and the text, centred.
QVBoxLayout* buildNotice(QWidget& notice, const QString& icon, const char* text)
{
    auto* layout = new QVBoxLayout(&notice);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto* svg = new ColoredSvg(icon, VdColor(kNoticeColor));
    svg->setFixedSize(GuiParams::scaled(24), GuiParams::scaled(24));
    layout->addWidget(svg, 0, Qt::AlignCenter);
    // This gap comes on top of the layout's own spacing, which is the style's default unless the
    // caller changes it.
    layout->addSpacing(GuiParams::scaled(8));
    Label* label = LabelBuilder()
                       .text(Kestrix::trToQString(text))
                       .alignment(Qt::AlignCenter)
                       .color(VdColor(kNoticeColor))
                       .pixelSize(GuiParams::scaled(16))
                       .build();
    // The object name lets the text be found among the notice's children with findChild.
    label->setObjectName("NoticeText");
    layout->addWidget(label, 0, Qt::AlignCenter);
    return layout;
}

} // namespace

LoginVariantsLabel::LoginVariantsLabel(QWidget* parent) : QWidget(parent)
{
    setFixedSize(GuiParams::scaled(192), GuiParams::scaled(50));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(GuiParams::scaled(QMargins(8, 16, 4, 16)));
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(LabelBuilder()
                          .text(Kestrix::trToQString("Login variants"))
                          .color(VdColor(0))
                          .pixelSize(GuiParams::scaled(16))
                          .weight(QFont::Medium)
                          .build());
}

// Built on the current size, which the constructor fixes: at scale 1.0 the hint is 192 by 51 for a
// widget of 192 by 50.
QSize LoginVariantsLabel::sizeHint() const { return size() + QSize(0, 1); }

void LoginVariantsLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int line = GuiParams::scaled(1);
    // The line lies inside the widget along its bottom edge: at scale 1.0 it fills y 49, at 2.0 y
    // 98 and 99.
    painter.fillRect(0, height() - line, width(), line, GuiParams::instance().color(kLineColor));
}

Pkcs11NotFound::Pkcs11NotFound(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Setting the spacing after the widgets were added still applies to the whole layout, and
    // leaves the scaled 8 as the only gap between icon and text.
    buildNotice(*this, ":images/exclamation_icon",
                "PKCS#11 libraries\nare missing.\nConnected devices\nwill not be visible.")
        ->setSpacing(0);
}

TokenNotInserted::TokenNotInserted(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    buildNotice(*this, ":/images/no_tokens", "No connected devices\nfound");
}

} // namespace Primitives
