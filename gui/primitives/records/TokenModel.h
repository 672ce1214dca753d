// The token models the screens tell apart, their display names and icons,
// and the small status icons of a token's button.
#pragma once

#include <QString>

namespace Primitives {

enum TokenModel : int {
    VondrelQuill2 = 0,
    VondrelQuill3 = 1,
    VondrelQuill3Touch = 2,
    VondrelPebble = 3,
    VondrelRelay = 4,
    JaCartaGost = 5,
    JaCartaPki = 6,
    YubiKey = 7,
    UnknownModel = 8,
};

enum TokenStatusIcon : int {
    CantLogin = 0,
    PinBlocked = 1,
};

// Translated; empty for a value outside the enumeration.
QString tokenModelName(int model);
// Resource path; empty for the unknown model and for any other value.
QString tokenModelIcon(int model);
// Resource path; empty for any other kind.
QString tokenStatusIconPath(int kind);

} // namespace Primitives
