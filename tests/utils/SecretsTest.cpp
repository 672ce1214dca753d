/*
 * Looks at raw memory to check that a SecureString overwrites its text, both inside the object and
 * in heap buffers it gives up. InPlace exposes an object's own bytes, LogScope collects released
 * heap blocks, and traces searches bytes for leftovers. Plain strings serve as the control: they
 * must still show the text, or finding nothing in a secure string would prove nothing. The later
 * tests cover the random engine behind the wiping, passwords, identifiers and hex conversion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <regex>
#include <set>
#include <thread>
#include <type_traits>

#include <boost/algorithm/hex.hpp>

#include "ObservedHeap.h"
#include "utils/Hex.h"
#include "utils/Password.h"
#include "utils/Random.h"
#include "utils/SecureString.h"

namespace {

// Declare it before the strings under test, so that they are destroyed first and their last
// release is still logged. Scopes must not be nested: the inner one's destructor sets the pointer
// to null, not back to the outer log.
struct LogScope {
    KestrixTest::ReleaseLog log;
    LogScope() { KestrixTest::gReleaseLog = &log; }
    ~LogScope() { KestrixTest::gReleaseLog = nullptr; }
};

// A string built in a buffer of the test's own, so that the bytes of the
// object's storage can be looked at while it lives and after its
// destructor has run.
template <typename Text>
class InPlace {
public:
    explicit InPlace(const char* text) { new (storage_) Text(text); }
    InPlace(const InPlace&) = delete;
    InPlace& operator=(const InPlace&) = delete;
    ~InPlace()
    {
        if (alive_) {
            destroy();
        }
    }

    // The object was made by placement new in a byte array, so launder is needed to get a valid
    // pointer to it. Not to be used after destroy().
    Text& text() { return *std::launder(reinterpret_cast<Text*>(storage_)); }
    // Ends the string early but leaves storage_ in place, so bytes() can still be read. Clearing
    // alive_ keeps the destructor of InPlace from destroying the string a second time.
    void destroy()
    {
        text().~Text();
        alive_ = false;
    }
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(storage_), sizeof storage_); }

private:
    alignas(Text) unsigned char storage_[sizeof(Text)];
    bool alive_ = true;
};

// The four-character pieces of the text that the bytes still show, but for
// those the string still holds. Pieces of random bytes match by chance
// about once in four thousand million.
std::vector<std::string> traces(const std::string& bytes, const std::string& text, const std::string& kept)
{
    std::vector<std::string> found;
    // Adding 4 on the left avoids the unsigned wrap that size() - 4 would give for a shorter text.
    // The 15 characters of kShortPin give 12 pieces, at offsets 0 to 11.
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        const std::string piece = text.substr(i, 4);
        // A kept text of fewer than four characters, such as "PIN", excludes no piece, and neither
        // does an empty one.
        if (kept.find(piece) == std::string::npos && bytes.find(piece) != std::string::npos) {
            found.push_back(piece);
        }
    }
    return found;
}

// The expected results and erase positions in the shrink cases are worked out from this exact
// text, so change them together.
constexpr const char* kShortPin = "PIN0123456789ab"; // 15 characters: inside the object

struct ShrinkCase {
    const char* name;
    const char* kept;
    std::function<void(std::string&)> plain;
    std::function<void(Utils::SecureString&)> secure;
};

template <typename Change>
ShrinkCase shrinkCase(const char* name, const char* kept, Change change)
{
    // The one generic lambda is stored twice and instantiated for each string type, so both
    // strings go through the same change.
    return {name, kept, change, change};
}

} // namespace

TEST(SecureString, ShorterShortTextsLeaveNoTraceInTheObject)
{
    // Each case turns the pin into the kept text by another operation. In "erase range", positions
    // 3 to 11 hold "012345678"; removing them joins "PIN" and "9ab". A plain string then still has
    // "456789ab" behind its new terminator, and that is the kind of leftover looked for.
    const std::vector<ShrinkCase> cases{
        shrinkCase("clear", "", [](auto& s) { s.clear(); }),
        shrinkCase("resize", "PIN", [](auto& s) { s.resize(3); }),
        shrinkCase("erase tail", "PIN", [](auto& s) { s.erase(3); }),
        shrinkCase("erase range", "PIN9ab", [](auto& s) { s.erase(s.begin() + 3, s.begin() + 12); }),
        shrinkCase("assign text", "xyz", [](auto& s) { s = "xyz"; }),
        shrinkCase("assign braces", "", [](auto& s) { s = {}; }),
        shrinkCase("assign member", "xyz", [](auto& s) { s.assign("xyz", 3); }),
        shrinkCase("copy", "xyz",
                   [](auto& s) {
                       // The type of s without its reference is the string type under test. Being
                       // const, the source can only be copied, not moved from.
                       const std::remove_reference_t<decltype(s)> other("xyz");
                       s = other;
                   }),
        shrinkCase("move in", "xyz", [](auto& s) { s = std::remove_reference_t<decltype(s)>("xyz"); }),
        shrinkCase("replace", "xyz", [](auto& s) { s.replace(0, s.size(), "xyz"); }),
        shrinkCase("moved from", "", [](auto& s) { const auto taken = std::move(s); }),
        shrinkCase("swap", "xyz",
                   [](auto& s) {
                       std::remove_reference_t<decltype(s)> other("xyz");
                       using std::swap;
                       // The unqualified call lets a swap belonging to the string type be chosen
                       // before std::swap. Afterwards the pin is in the local object, while the
                       // test examines the storage of s.
                       swap(s, other);
                   }),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check means something only if a plain string shows the text.
        InPlace<std::string> plain(kShortPin);
        c.plain(plain.text());
        ASSERT_EQ(plain.text(), c.kept);
        EXPECT_FALSE(traces(plain.bytes(), kShortPin, c.kept).empty());

        InPlace<Utils::SecureString> secure(kShortPin);
        c.secure(secure.text());
        EXPECT_EQ(std::string(secure.text().c_str()), c.kept);
        EXPECT_EQ(traces(secure.bytes(), kShortPin, c.kept), std::vector<std::string>{});
        // With the string gone nothing may be kept any more, so the second search passes an empty
        // kept text.
        secure.destroy();
        EXPECT_EQ(traces(secure.bytes(), kShortPin, ""), std::vector<std::string>{});
        // An empty text is found at position 0 of anything, so the check would fail for those
        // cases. The others need it because traces looks only for pieces of the pin, not for
        // "xyz".
        if (*c.kept != '\0') {
            EXPECT_EQ(secure.bytes().find(c.kept), std::string::npos);
        }
    }
}

TEST(SecureString, ADestroyedStringLeavesNoTraceInTheObject)
{
    // Short to the end, and short at first and then grown to the heap: the
    // first text stays behind in the object's own buffer.
    for (const bool grown : {false, true}) {
        SCOPED_TRACE(grown ? "grown" : "short");
        InPlace<std::string> plain(kShortPin);
        InPlace<Utils::SecureString> secure(kShortPin);
        if (grown) {
            // 15 + 40 = 55 characters no longer fit inside the object.
            plain.text().append(40, 'x');
            secure.text().append(40, 'x');
        }
        plain.destroy();
        secure.destroy();
        EXPECT_FALSE(traces(plain.bytes(), kShortPin, "").empty());
        EXPECT_EQ(traces(secure.bytes(), kShortPin, ""), std::vector<std::string>{});
    }
}

TEST(SecureString, HeapBuffersAreOverwrittenBeforeRelease)
{
    LogScope scope;
    {
        Utils::SecureString text = "0123456789"; // inside the object
        text += "abcdefghijklmnopqrstuvwxyz0123"; // now 40 characters on the heap
        ASSERT_EQ(text.size(), 40u);
        // Growing from the object's own buffer to the heap gives up no heap block, so nothing is
        // logged until the string dies at the end of this block.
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
    // 20 characters are already on the heap, so the append to 120 has an old heap block to
    // release. The new block is still in use when the log is checked.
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
    // A copy of the engine taken before the wipe can replay the same outputs without touching the
    // engine itself.
    const auto state = engine;
    // 13 bytes are one full word of 8 and a tail of 5, which takes the first five bytes of the
    // second output as it lies in memory.
    unsigned char buffer[13];
    Utils::wipeMemory(buffer, sizeof buffer);
    auto reference = state;
    const std::uint64_t first = reference();
    const std::uint64_t second = reference();
    EXPECT_EQ(std::memcmp(buffer, &first, 8), 0);
    EXPECT_EQ(std::memcmp(buffer + 8, &second, 5), 0);
    EXPECT_TRUE(engine == reference); // exactly two draws

    // Wiping zero bytes must not draw at all, or the engine's state would differ from the copy.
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
    // The join comes before the value is read, so the two threads never touch it at the same time.
    std::thread([&] { fromThread = Utils::threadRandomEngine()(); }).join();
    EXPECT_NE(&Utils::threadRandomEngine(), nullptr);
    // Drawing from a copy leaves this thread's engine where it was.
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
    // The length is split evenly over the four classes, and what remains goes to digits, then
    // lower, then upper case. For 7 that is one each and three left over: 2, 2, 2, 1.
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
            // Records the class as 0 to 3. Eight characters hold two of each class, so in an even
            // shuffle a position misses a given class in all 200 draws with a chance of 0.75 to
            // the power 200, about 1 in 10^25.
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
    // The std::string copies the characters before the temporary password is destroyed at the end
    // of the statement.
    const std::string first = Utils::generatePassword(72).c_str();
    engine = saved;
    const std::string second = Utils::generatePassword(72).c_str();
    EXPECT_NE(first, second);
}

TEST(Identifiers, HostIdAndObjectId)
{
    // Four groups of three digits and three hyphens make the 15 characters checked below.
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
    // Encoding gives lower case, but decoding takes either case. The extra parentheses keep the
    // macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(Utils::fromHex("0aFF"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
    EXPECT_TRUE(Utils::fromHex("").empty());
    // An odd number of digits leaves the last byte half finished, which is a different error from
    // a character that is no hex digit.
    EXPECT_THROW(Utils::fromHex("abc"), boost::algorithm::not_enough_input);
    EXPECT_THROW(Utils::fromHex("zz"), boost::algorithm::non_hex_input);
}
