// Shared helpers of the GOST primitives tests: hexadecimal, the vector
// files, feeding plans, a counting allocator and a scripted random source.
#pragma once

#include "vd_crypt.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace gosttest {

using Bytes = std::vector<uint8_t>;

Bytes fromHex(const std::string& hex);
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const Bytes& b)
{
    return toHex(b.data(), b.size());
}

// One block of a vector file: key/value lines under a [section].
struct Vector {
    std::string file;
    std::string section;
    int line = 0;
    std::map<std::string, std::string> values;

    bool has(const std::string& key) const;
    const std::string& text(const std::string& key) const;
    // Hexadecimal value, reversed when the block is marked printed = reversed.
    Bytes bytes(const std::string& key) const;
    // "message" (hex) or "text" (ASCII), repeated "repeat" times.
    Bytes message() const;
    std::string name() const; // for test names
};

// Test names print the block's place, not its bytes.
inline void PrintTo(const Vector& v, std::ostream* os)
{
    *os << v.file << ":" << v.line;
}

// Every block of one section of tests/data/gost/<file>.
std::vector<Vector> loadVectors(const std::string& file, const std::string& section);

// Ways of splitting a message into the calls that feed it: whole, byte by
// byte, and random chunk sizes; each entry is a list of chunk lengths.
struct FeedPlan {
    std::string name;
    std::vector<size_t> chunks;
};
std::vector<FeedPlan> feedPlans(size_t length, unsigned seed);

// Feeds data through update calls at an odd buffer offset.
void feedMisaligned(const Bytes& data, size_t offset, const std::vector<size_t>& chunks,
                    const std::function<void(const uint8_t*, size_t)>& update);

// Process allocator with counters, and a failure on the n-th call.
struct AllocationCounter {
    static void reset(long failAt = -1);
    static long allocations();
    static long releases();
    static void* allocate(size_t size);
    static void release(void* p);
};

// Random callbacks: a deterministic stream, and one that can be told to fail.
struct ScriptedRandom {
    static void reset(uint64_t seed = 1, long failFrom = -1);
    static long calls();
    static int fill(unsigned char* buffer, size_t length);
    static int alwaysFail(unsigned char* buffer, size_t length);
};

// A handle with the scripted random source and the process allocator.
vd_crypt_ctx* newHandle();

// What vd_crypt_fallback_random yields after srand48(seed).
Bytes predictFallback(long seed, size_t length);

} // namespace gosttest
