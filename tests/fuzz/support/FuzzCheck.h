// A property a fuzz target holds for every input; a broken one ends the run
// there, so the fuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}
