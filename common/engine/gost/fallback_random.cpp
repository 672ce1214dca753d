#include "drbg.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
bool seeded = false;
}

void vd_crypt_fallback_random(uint8_t* buffer, size_t length)
{
    if (!seeded) {
        srand48(long(time(nullptr)));
        seeded = true;
    }
    while (length > 0) {
        const auto word = uint32_t(mrand48());
        const size_t n = length < sizeof word ? length : sizeof word;
        std::memcpy(buffer, &word, n);
        buffer += n;
        length -= n;
    }
}
