// The scrambled strong password against known answers. The values were
// computed with Boost.CRC (boost::crc_32_type) and std::minstd_rand (the
// minimal standard generator, multiplier 48271), never with the product's
// code; the reference below recomputes them from those two, so the table
// cannot drift from its source.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <boost/crc.hpp>

#include "token/StrongPassword.h"
#include "token/TokenExceptions.h"
#include "utils/Hex.h"

namespace Kestrix {
namespace {

using Serial = std::array<unsigned char, 16>;
using Bytes = std::vector<std::uint8_t>;

// The serialNumber field of a token whose serial is the text.
Serial serialOf(const std::string& text)
{
    Serial serial;
    serial.fill(' ');
    std::copy(text.begin(), text.end(), serial.begin());
    return serial;
}

std::uint32_t boostCrc(const void* data, std::size_t size)
{
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

// The standard engine applies the same rule to the seed (reduced modulo
// 2^31 - 1, 0 replaced by 1) and advances before its first output.
Bytes referenceScramble(const std::string& password, const Serial& serial)
{
    std::minstd_rand keystream(boostCrc(serial.data(), serial.size()));
    Bytes value;
    for (const char character : password) {
        value.push_back(static_cast<std::uint8_t>(character) ^ static_cast<std::uint8_t>(keystream()));
    }
    const std::uint32_t check = boostCrc(password.data(), password.size());
    for (int index = 0; index < 4; ++index) {
        value.push_back(static_cast<std::uint8_t>((check >> (8 * index)) ^ keystream()));
    }
    return value;
}

// Its CRC-32 is 0x7FFFFFFF, found by a search over ten-digit serials: the
// seed is 1, so the first key byte is that of 48271 (0x8F).
const std::string kSerialWithSeedOne = "3219101678";

struct KnownAnswer {
    const char* name;
    std::string password;
    std::string serial;
    const char* value;
};

const KnownAnswer kKnownAnswers[] = {
    {"empty", "", "0000000B", "9a5215d4"},
    {"threeBytes", "abc", "0000000B", "fb30761629a726"},
    // Past the string's own buffer, on the heap.
    {"long", "Kx7#pQ2!vR9@mL4$wZ", "0000000B", "d12a22f718d221f6845e0575b9824e4b1f54816a84d2"},
    // One character of the serial differs.
    {"otherSerial", "Kx7#pQ2!vR9@mL4$wZ", "0000000C", "a3aa8baf8f6ec44e0f77ca6c5fdc8ef384cbb1e32ee3"},
    {"bytesAboveSeventyF", std::string("\x00\xff\x80\x7f", 4), "0000000B", "9aad95ab7f9cf6b3"},
    {"emptySeedOne", "", kSerialWithSeedOne, "8fe2467d"},
    {"seedOne", "Kx7#pQ2!vR9@mL4$wZ", kSerialWithSeedOne, "c49a715e81726378b52d1a2fc6019d275e68b010f52c"},
};

class KnownAnswerTest : public testing::TestWithParam<KnownAnswer> {};

TEST_P(KnownAnswerTest, ScramblesToTheValueAndBack)
{
    const KnownAnswer& answer = GetParam();
    const Serial serial = serialOf(answer.serial);
    const Bytes value = Utils::fromHex(answer.value);
    ASSERT_EQ(referenceScramble(answer.password, serial), value) << "the table left its source";

    EXPECT_EQ(details::scrambleStrongPassword(Utils::SecureString(answer.password), serial), value);
    EXPECT_EQ(details::descrambleStrongPassword(value, serial), Utils::SecureString(answer.password));
}

TEST_P(KnownAnswerTest, AnyFlippedBitMakesTheValueCorrupted)
{
    const KnownAnswer& answer = GetParam();
    const Serial serial = serialOf(answer.serial);
    const Bytes value = Utils::fromHex(answer.value);
    for (std::size_t bit = 0; bit < value.size() * 8; ++bit) {
        Bytes damaged = value;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_THROW(details::descrambleStrongPassword(damaged, serial), CorruptedStrongPassword) << "bit " << bit;
    }
}

INSTANTIATE_TEST_SUITE_P(StrongPassword, KnownAnswerTest, testing::ValuesIn(kKnownAnswers),
                         [](const testing::TestParamInfo<KnownAnswer>& testCase) { return testCase.param.name; });

TEST(StrongPassword, TheSeedOneSerialAndTheFirstKeyByte)
{
    const Serial serial = serialOf(kSerialWithSeedOne);
    EXPECT_EQ(boostCrc(serial.data(), serial.size()), 0x7FFFFFFFu);
    // The trailer of the empty password is the keystream itself: the first
    // byte comes from 1 * 48271, not from the seed.
    EXPECT_EQ(details::scrambleStrongPassword({}, serial).front(), 48271 & 0xFF);
}

TEST(StrongPassword, AValueFromAnotherTokenIsCorrupted)
{
    const Bytes fromTokenC = Utils::fromHex("a3aa8baf8f6ec44e0f77ca6c5fdc8ef384cbb1e32ee3");
    EXPECT_THROW(details::descrambleStrongPassword(fromTokenC, serialOf("0000000B")), CorruptedStrongPassword);
    EXPECT_THROW(details::descrambleStrongPassword(Utils::fromHex("8fe2467d"), serialOf("0000000B")),
                 CorruptedStrongPassword);
}

TEST(StrongPassword, AValueShorterThanItsCheckIsCorrupted)
{
    for (const char* value : {"", "9a", "9a52", "9a5215"}) {
        EXPECT_THROW(details::descrambleStrongPassword(Utils::fromHex(value), serialOf("0000000B")),
                     CorruptedStrongPassword)
            << value;
    }
    try {
        details::descrambleStrongPassword(Utils::fromHex("9a5215"), serialOf("0000000B"));
        FAIL() << "a 3-byte value read";
    } catch (const CorruptedStrongPassword& error) {
        EXPECT_STREQ(error.what(), "Strong password is corrupted");
        EXPECT_EQ(error.userMessage(), "");
    }
}

TEST(StrongPassword, CrcIsTheOneOfZlib)
{
    // The published check value of CRC-32 over "123456789".
    EXPECT_EQ(details::crc32("123456789", 9), 0xCBF43926u);
    std::mt19937 bytes(7);
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 255u, 4096u}) {
        std::vector<unsigned char> data(size);
        for (unsigned char& byte : data) {
            byte = static_cast<unsigned char>(bytes());
        }
        EXPECT_EQ(details::crc32(data.data(), data.size()), boostCrc(data.data(), data.size())) << size;
    }
}

} // namespace
} // namespace Kestrix
