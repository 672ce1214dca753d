// The string type for PINs and passwords.
#pragma once

#include <string>

#include "utils/AllocatorWithRandom.h"

namespace Utils {

// Heap buffers are overwritten before release; texts of up to 15 characters
// live inside the object and are not.
using SecureString = std::basic_string<char, std::char_traits<char>, AllocatorWithRandom<char>>;

} // namespace Utils
