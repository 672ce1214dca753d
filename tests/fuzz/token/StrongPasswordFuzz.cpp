// The strong-password value as a token gives it, with the token's serial
// number: the first 16 bytes (blank padded when the input is shorter), the
// rest the value. A value either is refused as corrupted or descrambles to a
// password that scrambles back to exactly that value; the value's bytes taken
// as a password come back from their own scrambling.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "token/StrongPassword.h"
#include "token/TokenExceptions.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    std::array<unsigned char, 16> serial;
    serial.fill(' ');
    const std::vector<unsigned char> serialBytes = input.take(serial.size());
    std::copy(serialBytes.begin(), serialBytes.end(), serial.begin());
    const std::vector<std::uint8_t> value = input.restBytes();

    try {
        const Utils::SecureString password = Kestrix::details::descrambleStrongPassword(value, serial);
        check(password.size() + 4 == value.size());
        check(Kestrix::details::scrambleStrongPassword(password, serial) == value);
    } catch (const Kestrix::CorruptedStrongPassword&) {
        // Short, damaged or from another token: the one refusal.
    }

    const Utils::SecureString asPassword(value.begin(), value.end());
    const std::vector<std::uint8_t> scrambled = Kestrix::details::scrambleStrongPassword(asPassword, serial);
    check(scrambled.size() == value.size() + 4);
    check(Kestrix::details::descrambleStrongPassword(scrambled, serial) == asPassword);
    return 0;
}
