/*
 * Shows one checkable row per session and keeps the current one in selected_. A click toggles a
 * row, the constructor's lambda passes a newly checked one to select(), and that moves the arrow
 * and announces the session.
 */
#include "fly-dm-plugin/lists/WindowManagerList.h"

#include <QHBoxLayout>

#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/Label.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

WindowManagerList::Item::Item(const QString& text, QWidget* parent)
    : TrayListItem(parent), label_(nullptr), arrow_(new ColoredSvg(QStringLiteral(":/images/checked_arrow"), VdColor(5)))
{
    setCheckable(true);
    setAutoExclusive(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContentsMargins(0, 0, 0, 0);
    setFixedHeight(GuiParams::scaled(40));

    const int arrowSize = GuiParams::scaled(24);
    arrow_->setFixedSize(arrowSize, arrowSize);
    QSizePolicy arrowPolicy = arrow_->sizePolicy();
    // A hidden arrow keeps its space, so the labels line up and do not shift when the selection
    // moves.
    arrowPolicy.setRetainSizeWhenHidden(true);
    arrow_->setSizePolicy(arrowPolicy);

    label_ = LabelBuilder().text(text).color(textColor()).pixelSize(GuiParams::scaled(16)).build();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, GuiParams::scaled(12), 0);
    layout->setSpacing(GuiParams::scaled(8));
    layout->addSpacing(GuiParams::scaled(8));
    layout->addWidget(arrow_);
    layout->addWidget(label_);
    setSelected(false);
}

void WindowManagerList::Item::setSelected(bool selected)
{
    setChecked(selected);
    // Auto-exclusion changes only the check state, so the arrow has to be switched here.
    arrow_->setVisible(selected);
}

QString WindowManagerList::Item::text() const { return label_->text(); }

void WindowManagerList::Item::onTextColorChanged()
{
    // The animation may write the colour while the base is being built.
    if (label_ != nullptr) {
        label_->setTextColor(textColor());
    }
}

WindowManagerList::WindowManagerList(const QStringList& sessions, const QString& defaultSession, QWidget* parent)
    : TrayList(parent)
{
    setFixedWidth(GuiParams::scaled(242));
    // Rows are 40 high, so three fit (120) and a fourth (160) passes the limit, all before
    // scaling.
    setMaximumHeight(GuiParams::scaled(138));
    for (const QString& session : sessions) {
        const bool isDefault = session == defaultSession;
        auto* item = new Item(session, this);
        addItem(item);
        if (isDefault) {
            selected_ = item;
            item->setSelected(true);
        }
        // After the initial selection, which is not announced.
        connect(item, &Item::toggled, this, [this, item, session](bool checked) {
            // With A selected, a click on B first unchecks A, whose toggled(false) is ignored
            // here; then B's toggled(true) calls select().
            if (checked && item != selected_) {
                select(item, session);
            }
        });
    }
}

void WindowManagerList::select(Item* item, const QString& session)
{
    // Null when no session equalled the default and nothing has been picked yet.
    if (selected_ != nullptr) {
        selected_->setSelected(false);
    }
    // Set before the row is checked, so a toggled signal from it would find the item already
    // current and not come back here.
    selected_ = item;
    item->setSelected(true);
    emit selectedManagerChanged(session);
}

} // namespace Primitives
