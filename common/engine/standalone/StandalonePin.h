// Logging in for a private-key load: the PIN from the URI, from the first
// line of a PIN file or from the caller's UI method.
#pragma once

#include "standalone/ByteString.h"
#include "vd_engine_p11.h"

#include <openssl/ui.h>

namespace vdengine {

// Where the URI said the PIN is: its pin-value (with state when given) or
// the path of its pin-source file (with state when given).
struct PinSources {
    SecureHeapString& pin;
    const OwnedString& pinSourcePath;
};

// Logs the user in on the session unless it is logged in already. The PIN
// is wiped and freed right after C_Login. 1/0.
int load_pin(VD_ENG_P11_SESS* session, PinSources sources, UI_METHOD* ui, void* callbackData);

} // namespace vdengine
