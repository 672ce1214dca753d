// Failures of the event monitor's start.
#pragma once

#include "core/KestrixException.h"

namespace Kestrix {

// A start that would fail the same way on every restart.
KESTRIX_DERIVED_EXCEPTION(NotTryAgainException, KestrixException);

} // namespace Kestrix
