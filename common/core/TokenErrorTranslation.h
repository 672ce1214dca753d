// Where the token library's errors become the suite's.
#pragma once

namespace Kestrix {

// Call only inside a catch handler. Rethrows the exception being handled as
// the suite's exception for it (with the English text, its translation and,
// for PKCS#11 errors, the return value), or unchanged when the suite has no
// class for it.
[[noreturn]] void translatePkcs11Exception();

} // namespace Kestrix
