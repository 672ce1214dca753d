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

// A PAM result with its texts.
class PamCodeException : public PamException {
public:
    // A failing PAM call: the PAM library's description of the code, in
    // English as the message and in the caller's language as the user
    // message.
    PamCodeException(int code, pam_handle* handle);
    // The module's own failures, with texts of their own.
    PamCodeException(const std::string& message, const std::string& userMessage, int code)
        : PamException(Kestrix::ErrorText{message, userMessage}), code_(code) {}
    // Failures meant for the log only: no user message.
    PamCodeException(int code, const std::string& message) : PamException(message), code_(code) {}

    int code() const noexcept { return code_; }

private:
    int code_;
};

} // namespace Pam
