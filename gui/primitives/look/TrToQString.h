// Texts of the widgets, translated in the suite's text domain.
#pragma once

#include <QString>

namespace Kestrix {

// The UTF-8 translation of the identifier, or the identifier itself; an
// empty QString for a null or empty identifier.
QString trToQString(const char* messageId);

} // namespace Kestrix
