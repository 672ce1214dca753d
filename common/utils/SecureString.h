#pragma once
#include <string>
#include "utils/AllocatorWithRandom.h"
namespace Utils { using SecureString = std::basic_string<char, std::char_traits<char>, AllocatorWithRandom<char>>; }
