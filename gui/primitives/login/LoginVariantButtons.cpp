/*
 * Implements checkable entries that behave like radio buttons and paint their own rounded
 * background from the checked and hover state. Exclusivity comes from sharing a parent widget, not
 * from a button group, so both kinds of entry have to sit in the same parent to uncheck one
 * another. The password entry also recolours its label on state changes, while the token entry
 * keeps its label colours and only needs a repaint.
 */
#include "primitives/login/LoginVariantButtons.h"

#include <QSvgWidget>
#include <QVBoxLayout>

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/records/TokenModel.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

namespace {

// Looks the colour up at paint time, so a theme switch shows on the next repaint. GuiParams::color
// throws for an id that is not in the table.
void fillRounded(QWidget& widget, int colorId)
{
    Utils::fillRoundedRect(widget, GuiParams::instance().color(colorId), GuiParams::scaled(8));
}

// Auto-exclusive buttons uncheck their checked sibling, and a click on the checked one leaves it
// checked, so a choice cannot be clicked away. Without a focus policy a click does not take the
// keyboard focus from another widget.
void makeEntry(QAbstractButton& button)
{
    button.setFocusPolicy(Qt::NoFocus);
    button.setCheckable(true);
    button.setAutoExclusive(true);
    button.setCursor(Qt::PointingHandCursor);
}

} // namespace

PasswordLoginButton::PasswordLoginButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), label_(LabelBuilder().text(text).pixelSize(GuiParams::scaled(16)).weight(QFont::Normal).build())
{
    makeEntry(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(GuiParams::scaled(168), GuiParams::scaled(44));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(GuiParams::scaled(QMargins(0, 12, 0, 12)));
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(label_, 0, Qt::AlignCenter);
    // Covers the case where a sibling gets checked and this entry is unchecked without the mouse
    // entering or leaving it.
    connect(this, &QAbstractButton::toggled, this, [this] { showState(underMouse()); });
    showState(false);
}

void PasswordLoginButton::showState(bool hovered)
{
    // The label's colour is set here, on a change of state, and never from
    // paintEvent: a setter there schedules the next paint, an endless loop.
    label_->setTextColor(VdColor(isChecked() || hovered ? 5 : 0));
    update();
}

void PasswordLoginButton::paintEvent(QPaintEvent*)
{
    // Checked wins over hovered. Id 8 has alpha 0 in both themes, so an idle entry shows what lies
    // behind it.
    const bool hovered = underMouse() && !isChecked();
    fillRounded(*this, isChecked() ? 6 : hovered ? 2 : 8);
}

void PasswordLoginButton::enterEvent(QEvent* event)
{
    QAbstractButton::enterEvent(event);
    showState(true);
}

void PasswordLoginButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    showState(false);
}

TokenLoginButton::TokenLoginButton(int model, const TokenDesc& token, const QList<int>& statusIcons, QWidget* parent)
    : QAbstractButton(parent)
{
    makeEntry(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
    // At scale 1.0 this is the 192 of the LoginVariants column less its content margin of 12 on
    // both sides.
    setFixedWidth(GuiParams::scaled(168));
    setMaximumHeight(GuiParams::scaled(148));
    auto* layout = new QVBoxLayout(this);
    const int margin = GuiParams::scaled(12);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(GuiParams::scaled(4));
    layout->setAlignment(Qt::AlignCenter);

    auto* icon = new QSvgWidget(tokenModelIcon(model));
    icon->setObjectName("ModelIcon");
    icon->setFixedSize(GuiParams::scaled(64), GuiParams::scaled(64));
    layout->addWidget(icon, 0, Qt::AlignCenter);
    Label* name = LabelBuilder()
                      .text(tokenModelName(model))
                      .alignment(Qt::AlignCenter)
                      .wordWrap(true)
                      .color(VdColor(0))
                      .pixelSize(GuiParams::scaled(16))
                      .weight(QFont::Medium)
                      .build();
    name->setObjectName("ModelName");
    layout->addWidget(name, 0, Qt::AlignCenter);
    Label* id = LabelBuilder()
                    .text(identifierText(model, token.id))
                    .alignment(Qt::AlignCenter)
                    .color(VdColor(1))
                    .pixelSize(GuiParams::scaled(14))
                    .build();
    id->setObjectName("Identifier");
    layout->addWidget(id, 0, Qt::AlignCenter);

    // The status icons are children placed by hand, outside the layout, so they do not shift the
    // centred column. At scale 1.0 the first sits at y 12 and the second at y 36, both from x 12
    // to 36, clear of the model icon, which starts at x 52.
    for (int index = 0; index < statusIcons.size(); ++index) {
        auto* status = new QSvgWidget(tokenStatusIconPath(statusIcons.at(index)), this);
        status->setObjectName(QString("StatusIcon%1").arg(statusIcons.at(index)));
        status->setFixedSize(GuiParams::scaled(24), GuiParams::scaled(24));
        status->move(GuiParams::scaled(12), GuiParams::scaled(12) + GuiParams::scaled(24) * index);
    }
}

// Changes only the displayed text. For the two JaCarta models the part before the first hyphen
// goes on one line and the part after the last hyphen on the next: "JC-12-345" has hyphens at 2
// and 5 and becomes "JC-", then "345". An identifier without a hyphen, or of another model, comes
// back unchanged.
QString TokenLoginButton::identifierText(int model, const QString& id)
{
    const int first = static_cast<int>(id.indexOf('-'));
    if ((model != JaCartaGost && model != JaCartaPki) || first < 0) {
        return id;
    }
    const int last = static_cast<int>(id.lastIndexOf('-'));
    return id.left(first) + "-\n" + id.mid(last + 1);
}

void TokenLoginButton::paintEvent(QPaintEvent*)
{
    // An entry that is neither checked nor hovered paints no background at all.
    if (isChecked()) {
        fillRounded(*this, 6);
    } else if (underMouse()) {
        fillRounded(*this, 2);
    }
}

// Hovering changes only the background here, so scheduling a repaint is enough.
void TokenLoginButton::enterEvent(QEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void TokenLoginButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

} // namespace Primitives
