// A local account's password changed through the nested service
// "kestrix-local-passwd", as root, so no current password is asked.
#pragma once

#include <string>

#include "utils/SecureString.h"

namespace Kestrix {

// The password given answers every secret prompt; the service's texts are
// not shown, its errors are, in red on standard error.
void setLocalPassword(const std::string& login, const Utils::SecureString& password);

// The administrator types the new password at the terminal, echo off. The
// service runs in the "C" locale, so that its prompts are recognised.
void askNewLocalPassword(const std::string& login);

} // namespace Kestrix
