/*
 * Joins a line edit, an arrow button and a pop-up menu into a choice field. The menu holds the
 * current choice; clicks, arrow keys and callers change it through setCurrentText, which keeps
 * field and menu in step. The border and the arrow follow the menu's opening and closing.
 */
#include "primitives/fields/ComboBox.h"

#include <QCompleter>
#include <QKeyEvent>
#include <QMouseEvent>

#include "primitives/buttons/ArrowButton.h"
#include "primitives/fields/BoxMenu.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

ComboBox::ComboBox(const QStringList& choices, const QString& placeholder, QWidget* parent)
    : CustomLineEdit(placeholder, parent), choices_(choices), menu_(new BoxMenu(choices, this)),
      arrow_(new ArrowButton(":images/combobox_arrow", this))
{
    arrow_->setCheckable(true);
    arrow_->setCursor(Qt::PointingHandCursor);
    arrow_->setFocusPolicy(Qt::NoFocus);
    arrow_->setFixedSize(GuiParams::scaled(24), GuiParams::scaled(24));
    auto* completer = new QCompleter(choices_, this);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    setCompleter(completer);
    setReadOnly(true);
    connect(arrow_, &QAbstractButton::clicked, this, &ComboBox::toggleBox);
    connect(menu_, &BoxMenu::entryChoosen, this, &ComboBox::setCurrentText);
    connect(menu_, &BoxMenu::disappeared, this, &ComboBox::onBoxDisappear);
}

// For a new, known choice the menu reports back and this runs a second time, nested; there
// selectEntry finds the text current and returns. Listeners can therefore hear textChanged more
// than once for one choice.
void ComboBox::setCurrentText(const QString& currentText)
{
    setText(currentText);
    menu_->selectEntry(currentText);
    emit textChanged(currentText);
}

void ComboBox::toggleBox()
{
    if (menu_->isVisible()) {
        // The hide reports the disappearance too: listeners hear it twice.
        menu_->hide();
        onBoxDisappear();
    } else {
        menu_->popup();
        onBoxAppear();
    }
}

void ComboBox::onBoxAppear()
{
    setBorderColor(VdColor(5));
    setBorderWidth(GuiParams::scaled(2));
    arrow_->setChecked(true);
    emit boxAppear(true);
}

void ComboBox::onBoxDisappear()
{
    setBorderColor(VdColor(6));
    setBorderWidth(GuiParams::scaled(1));
    arrow_->setChecked(false);
    emit boxAppear(false);
}

void ComboBox::mousePressEvent(QMouseEvent* event)
{
    if (isReadOnly() && event->button() == Qt::LeftButton) {
        toggleBox();
    }
    CustomLineEdit::mousePressEvent(event);
}

void ComboBox::keyPressEvent(QKeyEvent* event)
{
    const bool up = event->key() == Qt::Key_Up;
    if (choices_.isEmpty() || (!up && event->key() != Qt::Key_Down)) {
        CustomLineEdit::keyPressEvent(event);
        return;
    }
    // Without a current choice indexOf gives -1, so Down selects entry 0 and Up gives -2, which is
    // ignored. There is no wrap at the ends: with three choices, Down on index 2 gives 3 and
    // changes nothing.
    const int next = static_cast<int>(choices_.indexOf(menu_->currentText())) + (up ? -1 : 1);
    if (next >= 0 && next < choices_.size()) {
        setCurrentText(choices_.at(next));
    }
}

void ComboBox::paintEvent(QPaintEvent* event)
{
    // Placed at each repaint, so the arrow follows the field's width: at scale 1 a field 300 wide
    // puts it at 300 - 24 - 10 = 266.
    arrow_->move(width() - arrow_->width() - GuiParams::scaled(10), GuiParams::scaled(10));
    CustomLineEdit::paintEvent(event);
    menu_->placeUnderParent();
}

} // namespace Primitives
