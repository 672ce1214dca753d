#include "token/StrongPassword.h"

#include <array>
#include <optional>
#include <utility>

#include "token/Translation.h"

namespace Kestrix {

namespace details {

namespace {

// Reflected form of the polynomial 0x04C11DB7.
constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t index = 0; index < table.size(); ++index) {
        std::uint32_t remainder = index;
        for (int bit = 0; bit < 8; ++bit) {
            remainder = (remainder & 1u) != 0 ? (remainder >> 1) ^ kCrcPolynomial : remainder >> 1;
        }
        table[index] = remainder;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

constexpr std::size_t kCheckSize = 4;

// What a user who meets damaged token content at logon is told.
constexpr const char* kContactAdministrator = "Authentication failed. Contact the Administrator";

// The minimal standard generator (multiplier 48271, modulus 2^31 - 1) seeded
// with the serial number's CRC-32; every byte takes the low byte of the next
// state, never of the seed itself.
class Keystream {
public:
    explicit Keystream(SerialNumber serial) : state_(crc32(serial.data(), serial.size()) % kModulus)
    {
        // Zero would stay zero for ever.
        if (state_ == 0) {
            state_ = 1;
        }
    }

    std::uint8_t next() noexcept
    {
        // Below 2^31 times below 2^16: no overflow in 64 bits.
        state_ = state_ * kMultiplier % kModulus;
        return static_cast<std::uint8_t>(state_);
    }

private:
    static constexpr std::uint64_t kModulus = 2147483647u;
    static constexpr std::uint64_t kMultiplier = 48271u;

    std::uint64_t state_;
};

} // namespace

BadTokenContent noStrongPasswordObject()
{
    return BadTokenContent(ErrorText{"No strong password object found on token", tr(kContactAdministrator)});
}

BadTokenContent multipleStrongPasswordObjects()
{
    return BadTokenContent(
        ErrorText{"Multiple strong password objects with the same CKA_ID found on token", tr(kContactAdministrator)});
}

std::uint32_t crc32(const void* data, std::size_t length) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t index = 0; index < length; ++index) {
        crc = kCrcTable[(crc ^ bytes[index]) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> scrambleStrongPassword(const Utils::SecureString& password, SerialNumber serial)
{
    Keystream keystream(serial);
    std::vector<std::uint8_t> value;
    value.reserve(password.size() + kCheckSize);
    for (const char character : password) {
        value.push_back(static_cast<std::uint8_t>(character) ^ keystream.next());
    }
    const std::uint32_t check = crc32(password.data(), password.size());
    for (std::size_t index = 0; index < kCheckSize; ++index) {
        value.push_back(static_cast<std::uint8_t>(check >> (8 * index)) ^ keystream.next());
    }
    return value;
}

Utils::SecureString descrambleStrongPassword(const std::vector<std::uint8_t>& value, SerialNumber serial)
{
    if (value.size() < kCheckSize) {
        throw CorruptedStrongPassword();
    }
    const std::size_t length = value.size() - kCheckSize;
    Keystream keystream(serial);
    // Room for the whole password first, so no shorter buffer is left behind.
    Utils::SecureString password;
    password.reserve(length);
    for (std::size_t index = 0; index < length; ++index) {
        password.push_back(static_cast<char>(value[index] ^ keystream.next()));
    }
    std::uint32_t check = 0;
    for (std::size_t index = 0; index < kCheckSize; ++index) {
        const std::uint8_t byte = value[length + index] ^ keystream.next();
        check |= static_cast<std::uint32_t>(byte) << (8 * index);
    }
    if (check != crc32(password.data(), password.size())) {
        throw CorruptedStrongPassword();
    }
    return password;
}

} // namespace details

Utils::SecureString getStrongPassword(Token& token, const Token::ObjectId& id)
{
    std::optional<Utils::SecureString> password = token.readStrongPassword(id);
    if (!password) {
        throw details::noStrongPasswordObject();
    }
    // The move leaves the optional's buffer wiped.
    return std::move(*password);
}

} // namespace Kestrix
