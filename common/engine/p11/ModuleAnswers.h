// What the engine believes of a module's answers: a count or length beyond
// the buffer it was given, or beyond these bounds, is the module's fault
// (pkcs11_device_error) and is never used to read or allocate.
#pragma once

#include <p11-kit/pkcs11.h>

namespace vdengine {

// The longest attribute value or operation result the engine takes: far
// above any key part, signature or identifier a token holds.
constexpr CK_ULONG kMaxAnswerLength = 64 * 1024;
// The most slots one listing may name.
constexpr CK_ULONG kMaxAnswerCount = 4096;

} // namespace vdengine
