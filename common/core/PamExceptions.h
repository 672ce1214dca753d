// Errors of PAM work.
#pragma once

#include "core/KestrixException.h"

struct pam_handle;

namespace Pam {

// The PAM library's description of a return code: in English as the
// message, in the caller's language as the user message. Switches the
// process locale to "C" for one call.
Kestrix::ErrorText describePamError(int code, pam_handle* handle);

class PamException : public Kestrix::KestrixException {
public:
    using Kestrix::KestrixException::KestrixException;
};

// A failing PAM call: the PAM library's description of the code, in English
// as the message and in the caller's language as the user message.
class PamCodeException : public PamException {
public:
    PamCodeException(int code, pam_handle* handle);

    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace Pam
