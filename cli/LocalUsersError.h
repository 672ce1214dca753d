// The report of a failure to read the host's local account records, for
// commands that go on without them.
#pragma once

#include "core/KestrixException.h"

namespace Kestrix {

// Call only inside a catch handler: one red line on standard error, the
// records' own error text or the reason with its context. Never throws.
void printLocalUsersError() noexcept;

// The exception being handled when it is a LocalUsersDescError, else null.
const LocalUsersDescError* currentLocalUsersDescError() noexcept;

} // namespace Kestrix
