#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

#include <boost/algorithm/hex.hpp>

#include "ObservedHeap.h"
#include "utils/Hex.h"
#include "utils/Password.h"
#include "utils/Random.h"
#include "utils/SecureString.h"

namespace {

struct LogScope {
    KestrixTest::ReleaseLog log;
    LogScope() { KestrixTest::gReleaseLog = &log; }
    ~LogScope() { KestrixTest::gReleaseLog = nullptr; }
};

} // namespace

TEST(SecureString, HeapBuffersAreOverwrittenBeforeRelease)
{
    LogScope scope;
    {
        Utils::SecureString text = "0123456789"; // inside the object
        text += "abcdefghijklmnopqrstuvwxyz0123"; // now 40 characters on the heap
        ASSERT_EQ(text.size(), 40u);
        EXPECT_TRUE(scope.log.released.empty());
    }
    ASSERT_EQ(scope.log.released.size(), 1u);
    const std::string& block = scope.log.released[0];
    EXPECT_GE(block.size(), 41u); // capacity plus the terminator
    EXPECT_EQ(block.find("0123456789"), std::string::npos);
    EXPECT_EQ(block.find("abcdef"), std::string::npos);
}

TEST(SecureString, PlainStringsAreNotWiped)
{
    // The observation above means something only if a plain string's
    // released buffer still shows its text.
    LogScope scope;
    {
        std::string text(40, 'p');
    }
    ASSERT_EQ(scope.log.released.size(), 1u);
    EXPECT_NE(scope.log.released[0].find("pppp"), std::string::npos);
}

TEST(SecureString, ShortTextsNeverReachTheHeap)
{
    LogScope scope;
    {
        Utils::SecureString text = "123456789012345"; // 15 characters
        text = "short";
    }
    EXPECT_TRUE(scope.log.released.empty());
}

TEST(SecureString, GrowthWipesTheOldBuffer)
{
    LogScope scope;
    Utils::SecureString text(20, 'p');
    text.append(100, 'q'); // moves to a bigger buffer
    ASSERT_EQ(scope.log.released.size(), 1u);
    EXPECT_EQ(scope.log.released[0].find("pppp"), std::string::npos);
}

TEST(Wipe, DrawsOneOutputPerWordAndOneForTheTail)
{
    // Same seed for a reference engine: compare what the thread's engine
    // wrote with what it would produce.
    auto& engine = Utils::threadRandomEngine();
    const auto state = engine;
    unsigned char buffer[13];
    Utils::wipeMemory(buffer, sizeof buffer);
    auto reference = state;
    const std::uint64_t first = reference();
    const std::uint64_t second = reference();
    EXPECT_EQ(std::memcmp(buffer, &first, 8), 0);
    EXPECT_EQ(std::memcmp(buffer + 8, &second, 5), 0);
    EXPECT_TRUE(engine == reference); // exactly two draws

    const auto before = engine;
    Utils::wipeMemory(buffer, 0);
    EXPECT_TRUE(engine == before);

    unsigned char again[13];
    std::memcpy(again, buffer, sizeof buffer);
    Utils::wipeMemory(buffer, sizeof buffer);
    EXPECT_NE(std::memcmp(again, buffer, sizeof buffer), 0);
}

TEST(Wipe, ThreadsHaveTheirOwnEngines)
{
    std::uint64_t fromThread = 0;
    std::thread([&] { fromThread = Utils::threadRandomEngine()(); }).join();
    EXPECT_NE(&Utils::threadRandomEngine(), nullptr);
    auto copy = Utils::threadRandomEngine();
    EXPECT_NE(copy(), fromThread);
}

TEST(Password, ClassesPerPositionAndShuffled)
{
    const std::string digits = "0123456789";
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string punctuation = "!\"#$%&'()*+,./:;<>?@[\\]^_`{|}~";
    auto count = [](const Utils::SecureString& text, const std::string& set) {
        return std::count_if(text.begin(), text.end(), [&](char c) { return set.find(c) != std::string::npos; });
    };
    EXPECT_TRUE(Utils::generatePassword(0).empty());

    struct Case {
        std::size_t length, digits, lower, upper, punctuation;
    };
    for (const Case& c : {Case{4, 1, 1, 1, 1}, Case{5, 2, 1, 1, 1}, Case{7, 2, 2, 2, 1}, Case{72, 18, 18, 18, 18}}) {
        const auto password = Utils::generatePassword(c.length);
        ASSERT_EQ(password.size(), c.length);
        EXPECT_EQ(count(password, digits), static_cast<long>(c.digits)) << password.c_str();
        EXPECT_EQ(count(password, lower), static_cast<long>(c.lower));
        EXPECT_EQ(count(password, upper), static_cast<long>(c.upper));
        EXPECT_EQ(count(password, punctuation), static_cast<long>(c.punctuation));
        EXPECT_EQ(password.find_first_of("-= "), Utils::SecureString::npos);
    }

    // Shuffled: over many draws every position sees every class, and two
    // passwords are not alike.
    std::set<std::string> seen;
    std::vector<std::set<int>> classesAt(8);
    for (int i = 0; i < 200; ++i) {
        const auto password = Utils::generatePassword(8);
        seen.emplace(password.c_str());
        for (std::size_t p = 0; p < 8; ++p) {
            const char c = password[p];
            classesAt[p].insert(digits.find(c) != std::string::npos ? 0
                                    : lower.find(c) != std::string::npos ? 1
                                    : upper.find(c) != std::string::npos ? 2
                                                                         : 3);
        }
    }
    EXPECT_EQ(seen.size(), 200u);
    for (const auto& classes : classesAt) {
        EXPECT_EQ(classes.size(), 4u);
    }
}

TEST(Password, DrawsFromTheSystemSourceNotTheThreadEngine)
{
    // With the thread's engine put back to the same state, a password made
    // from it would come out the same twice.
    auto& engine = Utils::threadRandomEngine();
    const auto saved = engine;
    const std::string first = Utils::generatePassword(72).c_str();
    engine = saved;
    const std::string second = Utils::generatePassword(72).c_str();
    EXPECT_NE(first, second);
}

TEST(Identifiers, HostIdAndObjectId)
{
    const std::regex hostId("[0-9]{3}-[0-9]{3}-[0-9]{3}-[0-9]{3}");
    for (int i = 0; i < 20; ++i) {
        const std::string id = Utils::generateHostId();
        EXPECT_EQ(id.size(), 15u);
        EXPECT_TRUE(std::regex_match(id, hostId)) << id;
        EXPECT_EQ(Utils::randomBytes().size(), 8u);
    }
    EXPECT_NE(Utils::randomBytes(), Utils::randomBytes());
}

TEST(Hex, EncodeAndDecode)
{
    EXPECT_EQ(Utils::toHex({0x0A, 0xFF}), "0aff");
    EXPECT_EQ(Utils::toHex({}), "");
    EXPECT_EQ(Utils::fromHex("0aFF"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
    EXPECT_TRUE(Utils::fromHex("").empty());
    EXPECT_THROW(Utils::fromHex("abc"), boost::algorithm::not_enough_input);
    EXPECT_THROW(Utils::fromHex("zz"), boost::algorithm::non_hex_input);
}
