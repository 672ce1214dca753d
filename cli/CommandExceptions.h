// Failures of the tool's own commands that callers tell apart by type.
#pragma once

#include "core/KestrixException.h"

namespace Kestrix {

// unconfigure on a host that was never configured.
KESTRIX_DERIVED_EXCEPTION(ReconfigurationError, KestrixException);

} // namespace Kestrix
