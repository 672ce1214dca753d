/*
 * Stacks a secret field over a message line and keeps the two in step. Hints and errors both go
 * through showMessage, which remembers the unwrapped text so that a resize can wrap it afresh. The
 * error_ flag mirrors the mark on the field and tells a resize which colour to use. The secret is
 * read out as UTF-8 into a SecureString, and temporary buffers are overwritten on the way.
 */
#include "primitives/fields/PasswordBox.h"

#include <QByteArray>
#include <QVBoxLayout>

#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/LabelBuilder.h"
#include "utils/Random.h"

namespace Primitives {

namespace {
constexpr int kHintColor = 1;
constexpr int kErrorColor = 4;
constexpr int kMessageIndent = 12;
} // namespace

PasswordBox::PasswordBox(const QString& placeholder, QWidget* parent)
    : QWidget(parent),
      message_(LabelBuilder()
                   .color(VdColor(kErrorColor))
                   .pixelSize(GuiParams::scaled(14))
                   .lineHeight(GuiParams::scaled(20))
                   .build()),
      edit_(new DialogPasswordEdit(placeholder))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignTop);
    layout->setSpacing(GuiParams::scaled(8));
    layout->addWidget(edit_);
    message_->setContentsMargins(GuiParams::scaled(QMargins(kMessageIndent, 0, 0, 0)));
    layout->addWidget(message_, 0, Qt::AlignLeft);
    message_->hide();
    setFocusProxy(edit_);
}

::Utils::SecureString PasswordBox::secret() const
{
    // The conversion makes a plain copy of the secret, which is wiped as soon as the SecureString
    // has been built from it.
    QByteArray utf8 = edit_->text().toUtf8();
    ::Utils::SecureString secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    ::Utils::wipeMemory(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

QString PasswordBox::text() const { return edit_->text(); }

void PasswordBox::clear()
{
    // The copy shares the field's own buffer: overwritten in place before
    // the field lets it go unwiped.
    const QString shared = edit_->text();
    ::Utils::wipeMemory(const_cast<QChar*>(shared.constData()), static_cast<std::size_t>(shared.size()) * sizeof(QChar));
    // If there was text, this also raises textChanged, through which the field resets its font and
    // the eye's colour.
    edit_->clear();
}

void PasswordBox::showMessage(const QString& message, int colorId)
{
    lastMessage_ = message;
    // The indent is not available to the text: at scale 1, a box 312 wide wraps at 312 - 12 = 300.
    const int width = this->width() - GuiParams::scaled(kMessageIndent);
    message_->setText(Utils::wrapText(message, message_->font(), width));
    message_->setTextColor(VdColor(colorId));
    // An empty message does not bring up a hidden line, so showError with no text marks just the
    // field.
    if (!message.isEmpty()) {
        message_->show();
    }
}

void PasswordBox::showHint(const QString& message)
{
    showMessage(message, kHintColor);
    edit_->setError(false);
    error_ = false;
}

void PasswordBox::showError(const QString& message)
{
    showMessage(message, kErrorColor);
    edit_->setError(true);
    error_ = true;
}

void PasswordBox::hideError()
{
    if (!error_) {
        return;
    }
    message_->hide();
    edit_->setError(false);
    error_ = false;
}

// The message line is not counted, so the minimum stays the same whether or not a message shows.
QSize PasswordBox::minimumSizeHint() const { return edit_->minimumSize(); }

void PasswordBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A hint set before the box had its width is wrapped again too.
    if (!message_->isHidden()) {
        // The test asks for an explicit hide, not for visibility on screen, so a message set
        // before the window appears is wrapped too. Passing lastMessage_ makes showMessage assign
        // it to itself, which QString allows.
        showMessage(lastMessage_, error_ ? kErrorColor : kHintColor);
    }
}

} // namespace Primitives
