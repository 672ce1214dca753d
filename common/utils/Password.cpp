/*
 * Builds random passwords whose character classes are fixed by position and then hidden by a
 * shuffle. generatePassword draws each character, and later each swap, through uniformBelow, which
 * takes its numbers from SystemRandom. When the system source fails, the std::system_error passes
 * through and no password is returned.
 */
#include "utils/Password.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace Utils {

namespace {

constexpr std::array<std::string_view, 4> kClasses = {
    "0123456789",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "!\"#$%&'()*+,./:;<>?@[\\]^_`{|}~",
};

// A uniform-random-bit-generator over getrandom(): these passwords guard
// accounts, so a predictable engine will not do.
class SystemRandom {
public:
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()()
    {
        result_type value = 0;
        auto* out = reinterpret_cast<unsigned char*>(&value);
        std::size_t filled = 0;
        // getrandom() may deliver fewer bytes than asked or be interrupted by a signal, so the
        // loop goes on until all eight are filled.
        while (filled < sizeof value) {
            const ssize_t got = getrandom(out + filled, sizeof value - filled, 0);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::system_error(errno, std::generic_category(), "getrandom");
            }
            filled += static_cast<std::size_t>(got);
        }
        return value;
    }
};

// Uniform in [0, bound) without modulo bias.
std::size_t uniformBelow(SystemRandom& random, std::size_t bound)
{
    // A multiple of bound: for 10 the maximum ends in 5, so the six topmost values are drawn
    // again. Bound must not be 0.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()
        - std::numeric_limits<std::uint64_t>::max() % bound;
    std::uint64_t value;
    do {
        value = random();
    } while (value >= limit);
    return static_cast<std::size_t>(value % bound);
}

} // namespace

SecureString generatePassword(std::size_t length)
{
    static_assert(kClasses[3].size() == 30);
    SystemRandom random;
    SecureString password;
    if (length > 15) {
        password.reserve(length);
    }
    // Length 6 takes digits at 0 and 4, lower case at 1 and 5, upper case at 2 and punctuation at
    // 3. Below 4 some classes are missing.
    for (std::size_t i = 0; i < length; ++i) {
        const auto& characters = kClasses[i % kClasses.size()];
        password.push_back(characters[uniformBelow(random, characters.size())]);
    }
    // Fisher-Yates over the whole text.
    for (std::size_t i = length; i > 1; --i) {
        const std::size_t j = uniformBelow(random, i);
        std::swap(password[i - 1], password[j]);
    }
    return password;
}

} // namespace Utils
