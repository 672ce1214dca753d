/*
 * Lists the choices as rows in a scroll area inside a pop-up window. A click on a row arrives in
 * selectEntry, which closes the list, moves the selection and reports the new text. currentText_
 * is the record of the selection, and the rows only display it, so both must change together.
 */
#include "primitives/fields/BoxMenu.h"

#include <QPainter>
#include <QVBoxLayout>

#include "primitives/containers/ScrollArea.h"
#include "primitives/fields/BoxMenuEntry.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

namespace {
constexpr int kBackground = 6;
}

BoxMenu::BoxMenu(const QStringList& choices, QWidget* parent)
    : QWidget(parent), scrollArea_(new ScrollArea(true)), entries_(nullptr)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    scrollArea_->setScrollBarMargin(GuiParams::scaled(8));
    scrollArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Room for three rows of 40; longer lists scroll.
    scrollArea_->setMaximumHeight(GuiParams::scaled(120));
    layout->addWidget(scrollArea_);

    auto* content = new QWidget;
    entries_ = new QVBoxLayout(content);
    entries_->setSpacing(0);
    entries_->setContentsMargins(0, 0, 0, 0);
    for (const QString& choice : choices) {
        auto* entry = new BoxMenuEntry(choice);
        connect(entry, &BoxMenuEntry::chosen, this, &BoxMenu::selectEntry);
        entries_->addWidget(entry);
    }
    scrollArea_->setContentWidget(content);

    // The pop-up flag makes this a window of its own although it has a parent, so its position is
    // in screen coordinates.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::All, QPalette::Window, GuiParams::instance().color(kBackground));
    setPalette(colors);
}

void BoxMenu::selectEntry(const QString& text)
{
    // Comes before the comparison, so that choosing the current row closes the list too.
    hide();
    if (text == currentText_) {
        return;
    }
    if (BoxMenuEntry* current = findEntry(currentText_)) {
        current->setSelected(false);
    }
    currentText_.clear();
    if (text.isEmpty()) {
        return;
    }
    BoxMenuEntry* entry = findEntry(text);
    if (entry == nullptr) {
        return;
    }
    // Must be set before the signal: the combo box answers it by calling selectEntry with the same
    // text, and the comparison at the top then ends the round trip.
    currentText_ = text;
    entry->setSelected(true);
    emit entryChoosen(text);
}

BoxMenuEntry* BoxMenu::findEntry(const QString& text) const
{
    for (int index = 0; index < entries_->count(); ++index) {
        auto* entry = qobject_cast<BoxMenuEntry*>(entries_->itemAt(index)->widget());
        if (entry != nullptr && entry->text() == text) {
            return entry;
        }
    }
    return nullptr;
}

// Needs a parent. With a field 44 high at scale 1, the top edge lands at 43 + 8 = 51 below the
// field's top.
void BoxMenu::placeUnderParent()
{
    QWidget* field = parentWidget();
    move(field->mapToGlobal(QPoint(0, field->height() - 1)) + QPoint(0, GuiParams::scaled(8)));
    setFixedWidth(field->width());
}

void BoxMenu::popup()
{
    placeUnderParent();
    show();
}

void BoxMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor background = GuiParams::instance().color(kBackground);
    background.setAlpha(254);
    Utils::paintRoundedBackground(painter, GuiParams::scaled(8), *this, background);
}

// Reports here rather than in selectEntry, so that a pop-up closed by a click outside it is
// noticed as well.
void BoxMenu::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    emit disappeared();
}

} // namespace Primitives
