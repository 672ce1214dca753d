/*
 * Puts an entry field over an error line and forwards the calls to whichever kind of field the
 * constructor built. After construction the code treats a plain field and a combo box alike,
 * through the CustomLineEdit pointer. The error state lives in the field's own flag, not in the
 * visibility of the line below it.
 */
#include "primitives/fields/PromptedDialogLineEdit.h"

#include <QVBoxLayout>

#include "primitives/fields/ComboBox.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"

namespace Primitives {

PromptedDialogLineEdit::PromptedDialogLineEdit(const QString& placeholder, const QStringList& choices, bool readOnly,
                                               QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (choices.isEmpty()) {
        field_ = new CustomLineEdit(placeholder);
    } else {
        field_ = new ComboBox(choices, placeholder);
    }
    setFocusProxy(field_);
    // Set after construction so that it replaces the read-only default of a combo box: false lets
    // the user type a name that is not in the list.
    field_->setReadOnly(readOnly);
    // The signal is named through QLineEdit because ComboBox declares a textChanged of its own.
    // itemChanged carries no text; a receiver asks text() for it.
    connect(field_, &QLineEdit::textChanged, this, &PromptedDialogLineEdit::itemChanged);
    layout->addWidget(field_);
    QFont font(GuiParams::instance().fontFamily());
    font.setPixelSize(GuiParams::scaled(16));
    font.setWeight(QFont::Normal);
    field_->setFont(font);

    errorLine_ = LabelBuilder().color(VdColor(4)).pixelSize(GuiParams::scaled(14)).build();
    errorLine_->setContentsMargins(GuiParams::scaled(QMargins(12, 0, 0, 0)));
    layout->setSpacing(GuiParams::scaled(8));
    layout->addWidget(errorLine_, 0, Qt::AlignLeft);
    errorLine_->hide();
    field_->setError(false);
}

void PromptedDialogLineEdit::showError(const QString& text)
{
    errorLine_->setText(text);
    if (!text.isEmpty()) {
        errorLine_->show();
    }
    field_->setError(true);
    // setError on the field only stores the flag, so the new border needs a repaint request.
    field_->update();
}

void PromptedDialogLineEdit::hideError()
{
    errorLine_->hide();
    field_->setError(false);
    field_->update();
}

QString PromptedDialogLineEdit::text() const { return field_->text(); }

void PromptedDialogLineEdit::setText(const QString& text) { field_->setText(text); }

void PromptedDialogLineEdit::clear() { field_->clear(); }

bool PromptedDialogLineEdit::hasError() const { return field_->error(); }

} // namespace Primitives
