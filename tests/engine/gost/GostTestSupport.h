// Shared helpers of the GOST primitives tests: hexadecimal, the vector
// files, feeding plans, owners of handles and contexts, a counting
// allocator, a scripted random source and the start of libgcrypt.
#pragma once

#include "vd_crypt.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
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

// A vector with the algorithm (cipher or digest type) it runs on.
struct TypedVector {
    int type;
    Vector vector;
};

inline void PrintTo(const TypedVector& c, std::ostream* os)
{
    PrintTo(c.vector, os);
}

// Where one algorithm's vectors stand: a section of tests/data/gost/<file>.
struct VectorSource {
    int type;
    std::string file;
    std::string section;
};

// Every block of the sources, in order, each with its source's type.
std::vector<TypedVector> loadTypedVectors(const std::vector<VectorSource>& sources);

template <typename Engine>
Bytes randomBytes(Engine& random, size_t length)
{
    Bytes b(length);
    for (auto& x : b)
        x = uint8_t(random());
    return b;
}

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

struct HandleDeleter {
    void operator()(vd_crypt_ctx* h) const { vd_crypt_free(h); }
};
using HandlePtr = std::unique_ptr<vd_crypt_ctx, HandleDeleter>;

// A handle with these random sources and the process allocator.
HandlePtr makeHandle(vd_crypt_rng_fn rng = ScriptedRandom::fill, vd_crypt_rng_fn keyRng = nullptr);

// A handle with the scripted random source and the process allocator.
vd_crypt_ctx* newHandle();

// Lets libgcrypt start once, before the first test that uses it; returns
// true. Only tests linked with libgcrypt call it.
bool startGcrypt();

} // namespace gosttest
