/*
 * Wraps the entry field for secrets: events pass a filter for clipboard and undo keys first, then
 * event(), which swallows the middle button and takes back selections offered to other programs.
 * The eye button's checked state decides the echo mode, and border and font are derived from it
 * together with the error flag and the text. After a change to one of these, updateBorder or
 * updateFont must run, since neither is recomputed while painting.
 */
#include "primitives/fields/DialogPasswordEdit.h"

#include <array>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "primitives/fields/DialogPasswordWatchButton.h"
#include "primitives/look/GuiParams.h"

namespace Primitives {

namespace {

// The values index borderColors(), so both lists must keep the same order.
enum BorderState { BorderNormal = 0, BorderError = 1, BorderShown = 2 };

const std::array<VdColor, 3>& borderColors()
{
    static const std::array<VdColor, 3> colors{VdColor(6), VdColor(4), VdColor(5)};
    return colors;
}

// The undo test looks only for Z with Control among the modifiers, so Ctrl+Shift+Z matches as
// well.
bool isClipboardOrUndoKey(const QKeyEvent& key)
{
    return key.matches(QKeySequence::Cut) || key.matches(QKeySequence::Copy) || key.matches(QKeySequence::Paste) ||
           (key.key() == Qt::Key_Z && (key.modifiers() & Qt::ControlModifier));
}

bool isMiddleButtonEvent(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return static_cast<const QMouseEvent&>(event).button() == Qt::MiddleButton;
    default:
        return false;
    }
}

// Events after which the line edit may have put its selection on the X
// primary selection.
bool maySelect(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

} // namespace

DialogPasswordEdit::DialogPasswordEdit(const QString& placeholder, QWidget* parent)
    : CustomLineEdit(placeholder, parent), eye_(new DialogPasswordWatchButton(this))
{
    setEchoMode(QLineEdit::Password);
    setAcceptDrops(false);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    connect(eye_, &QAbstractButton::clicked, this, &DialogPasswordEdit::onEyeClicked);
    connect(this, &DialogPasswordEdit::textPresent, eye_, &DialogPasswordWatchButton::setEnabledColor);
    // The font depends on whether there is text, so it is chosen again at each change; textPresent
    // carries the same fact to the eye's colour.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        emit textPresent(!text.isEmpty());
        updateFont();
    });
    updateBorder();
    // A filter set on the object itself sees an event before event() does, which is what lets
    // eventFilter drop a key press early.
    installEventFilter(this);
}

// Hides the base setError, which is not virtual, and sets this class's own flag. The base flag
// stays untouched and the error reaches the painting through border colour and width, so call this
// one through the derived type.
void DialogPasswordEdit::setError(bool error)
{
    error_ = error;
    updateBorder();
}

bool DialogPasswordEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress &&
        isClipboardOrUndoKey(*static_cast<QKeyEvent*>(event))) {
        return true;
    }
    return CustomLineEdit::eventFilter(watched, event);
}

bool DialogPasswordEdit::event(QEvent* event)
{
    // On X11 a middle click pastes the primary selection.
    if (isMiddleButtonEvent(*event)) {
        event->accept();
        return true;
    }
    if (!maySelect(*event)) {
        return CustomLineEdit::event(event);
    }
    // While the text is shown the line edit offers every selection to the
    // X primary selection, where any client could read it. Taken back
    // before the event loop can serve a request for it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    bool offered = false;
    // The slot runs directly while the base class handles the event. It holds a reference to a
    // local, so it is disconnected before the function returns.
    const auto watch = connect(clipboard, &QClipboard::selectionChanged, this, [&offered] { offered = true; });
    const bool handled = CustomLineEdit::event(event);
    disconnect(watch);
    // The ownership test spares a selection that belongs to another program.
    if (offered && clipboard->ownsSelection()) {
        clipboard->clear(QClipboard::Selection);
    }
    return handled;
}

void DialogPasswordEdit::updateFont()
{
    QFont changed = font();
    // Wide spacing and bold are meant for bullets only; an empty or readable text gets normal
    // spacing, which is 100 percent.
    if (echoMode() == QLineEdit::Password && !text().isEmpty()) {
        changed.setLetterSpacing(QFont::AbsoluteSpacing, 2.56 * GuiParams::scaleFactor());
        changed.setWeight(QFont::Bold);
    } else {
        changed.setLetterSpacing(QFont::PercentageSpacing, 100);
        changed.setWeight(QFont::Normal);
    }
    setFont(changed);
}

void DialogPasswordEdit::updateBorder()
{
    // An error comes before the shown state: with both set, the state is BorderError and the width
    // scaled(2).
    const BorderState state = error_ ? BorderError : eye_->isChecked() ? BorderShown : BorderNormal;
    setBorderColor(borderColors()[state]);
    setBorderWidth(GuiParams::scaled(state == BorderNormal ? 1 : 2));
}

void DialogPasswordEdit::onEyeClicked()
{
    // The button has already toggled when clicked arrives. The echo mode is set first because
    // updateFont reads it.
    setEchoMode(eye_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    updateBorder();
    updateFont();
    // Switching the echo mode to Normal makes QLineEdit drop these hints, so they are put back
    // while the text is readable.
    setInputMethodHints(inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    repaint();
}

void DialogPasswordEdit::paintEvent(QPaintEvent* event)
{
    // Placed at each paint, so it follows the width: at scale 1, a field 300 wide and an eye 24
    // wide give x = 300 - 24 - 10 = 266.
    eye_->move(width() - eye_->width() - GuiParams::scaled(10), GuiParams::scaled(10));
    CustomLineEdit::paintEvent(event);
}

} // namespace Primitives
