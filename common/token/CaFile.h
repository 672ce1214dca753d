// Checks of CA certificate files given by the administrator.
#pragma once

#include <string>

namespace Kestrix {

// True when a fresh certificate store loads the file as PEM certificates.
bool isValidCaFile(const std::string& path) noexcept;

} // namespace Kestrix
