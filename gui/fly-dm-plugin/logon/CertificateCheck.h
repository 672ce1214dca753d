// What the greeter's token form shows once a user of the token is chosen:
// the dialog button while the token can serve the logon, and the warning
// about that user's certificate running out. An expired certificate takes
// the button away; Enter still submits, and PAM decides.
#pragma once

#include <QString>

#include "primitives/records/TokenDesc.h"

class BaseWidget;

namespace Gui {

void checkCertificate(BaseWidget& screen, const Primitives::TokenDesc& token, const QString& user);

} // namespace Gui
