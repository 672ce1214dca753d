// The top of a dialog's entry page: the logo, the bold title and the room
// below it; the fields follow in the returned layout.
#pragma once

class QString;
class QVBoxLayout;
class QWidget;

namespace Primitives {

QVBoxLayout* makeDialogEntryLayout(QWidget& page, const QString& title);

} // namespace Primitives
