/*
 * Carries the suite's std::string translations over to QString for the widgets.
 */
#include "primitives/look/TrToQString.h"

#include "token/Translation.h"

namespace Kestrix {

QString trToQString(const char* messageId) { return QString::fromStdString(tr(messageId)); }

} // namespace Kestrix
