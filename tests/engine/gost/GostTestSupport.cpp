/*
 * Parses the vector files into blocks and supplies the input patterns and fake callbacks that the
 * engine tests plug in. loadVectors splits a file into Vector blocks of plain strings; decoding
 * waits until a test asks, when bytes and message run the text through fromHex. The allocation
 * counters and the scripted random stream are process-wide, so a test has to call the matching
 * reset before it relies on a count, a planned failure or a repeatable stream.
 */
#include "GostTestSupport.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

namespace gosttest {

Bytes fromHex(const std::string& hex)
{
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd hex length: " + hex);
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

std::string toHex(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < length; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

bool Vector::has(const std::string& key) const
{
    return values.count(key) != 0;
}

const std::string& Vector::text(const std::string& key) const
{
    auto it = values.find(key);
    if (it == values.end())
        throw std::out_of_range(name() + ": no key " + key);
    return it->second;
}

// The printed mark covers the whole block, so each key read through here is reversed: 0102ff comes
// back as ff, 02, 01. Values read through text stay as written.
Bytes Vector::bytes(const std::string& key) const
{
    Bytes b = fromHex(text(key));
    if (has("printed") && text("printed") == "reversed")
        std::reverse(b.begin(), b.end());
    return b;
}

// When a block holds both keys, "text" wins. Any reversal happens before the repetition, and a
// repeat of 0 gives an empty message.
Bytes Vector::message() const
{
    Bytes one = has("text") ? Bytes(text("text").begin(), text("text").end()) : bytes("message");
    const size_t repeat = has("repeat") ? std::stoul(text("repeat")) : 1;
    Bytes all;
    all.reserve(one.size() * repeat);
    for (size_t i = 0; i < repeat; ++i)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

std::string Vector::name() const
{
    std::string n = section + "_line" + std::to_string(line);
    for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return n;
}

std::vector<Vector> loadVectors(const std::string& file, const std::string& section)
{
    const char* root = std::getenv("KESTRIX_TEST_DATA");
    const std::string path = std::string(root != nullptr ? root : GOST_TEST_DATA_DEFAULT) + "/gost/" + file;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<Vector> out;
    std::string current;
    Vector block;
    // A block in any section must name its source, even when that section was not asked for.
    auto flush = [&] {
        if (!block.values.empty()) {
            if (!block.has("source"))
                throw std::runtime_error(path + ":" + std::to_string(block.line) + ": block without source");
            if (block.section == section)
                out.push_back(block);
        }
        block = Vector{};
    };
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Comment lines do not end a block, whereas an empty line does.
        if (!line.empty() && line[0] == '#')
            continue;
        if (line.empty()) {
            flush();
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            // Flushed before current changes, so the pending block keeps the section it was read
            // under.
            flush();
            current = line.substr(1, line.size() - 2);
            continue;
        }
        const size_t eq = line.find(" =");
        if (eq == std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(number) + ": not key = value");
        if (block.values.empty()) {
            block.file = file;
            block.section = current;
            block.line = number;
        }
        // For "iv = 12" eq is 2 and the value starts at 5. For "iv =" it starts at 4, the line's
        // end, and is empty; starting at 5 would make substr throw.
        const size_t valueStart = eq + 2 < line.size() ? eq + 3 : line.size();
        block.values[line.substr(0, eq)] = line.substr(valueStart);
    }
    // The last block may end at the end of the file with no empty line after it.
    flush();
    // A misspelt section fails here instead of giving a test loop nothing to check.
    if (out.empty())
        throw std::runtime_error(path + ": no vectors in section " + section);
    return out;
}

std::vector<TypedVector> loadTypedVectors(const std::vector<VectorSource>& sources)
{
    std::vector<TypedVector> cases;
    for (const VectorSource& source : sources) {
        for (const Vector& v : loadVectors(source.file, source.section))
            cases.push_back({source.type, v});
    }
    return cases;
}

// The chunks of each plan add up to length. For length 0 only the "whole" plan makes a call, with
// zero bytes.
std::vector<FeedPlan> feedPlans(size_t length, unsigned seed)
{
    std::vector<FeedPlan> plans;
    plans.push_back({"whole", {length}});
    // Byte by byte costs one call per byte; long messages get 1-byte chunks
    // over their first kilobytes, then the rest whole.
    FeedPlan bytes{"byte by byte", {}};
    const size_t single = length < 8192 ? length : 8192;
    bytes.chunks.assign(single, 1);
    if (length > single)
        bytes.chunks.push_back(length - single);
    plans.push_back(bytes);
    // Pieces just under, at and over the 64-byte block.
    FeedPlan edges{"pieces of 1, 63, 64, 65", {}};
    const size_t pattern[] = {1, 63, 64, 65};
    // Length 200 gives 1, 63, 64, 65 and a last piece of 7.
    for (size_t left = length, i = 0; left > 0; ++i) {
        const size_t take = std::min(left, pattern[i % 4]);
        edges.chunks.push_back(take);
        left -= take;
    }
    plans.push_back(edges);
    std::mt19937 random(seed);
    for (int round = 0; round < 3; ++round) {
        FeedPlan plan{"random chunks " + std::to_string(round), {}};
        size_t left = length;
        while (left > 0) {
            // A draw of 0 is kept, so these plans also exercise empty updates in mid-message.
            const size_t take = std::min<size_t>(left, std::uniform_int_distribution<size_t>(0, 200)(random));
            plan.chunks.push_back(take);
            left -= take;
        }
        plans.push_back(plan);
    }
    return plans;
}

void feedMisaligned(const Bytes& data, size_t offset, const std::vector<size_t>& chunks,
                    const std::function<void(const uint8_t*, size_t)>& update)
{
    // The 8 spare bytes keep the storage non-empty, so p is a real address even for empty data at
    // offset 0. The chunks must not add up to more than the data.
    std::vector<uint8_t> storage(data.size() + offset + 8);
    uint8_t* p = storage.data() + offset;
    if (!data.empty())
        std::memcpy(p, data.data(), data.size());
    size_t position = 0;
    for (size_t chunk : chunks) {
        update(p + position, chunk);
        position += chunk;
    }
}

namespace {
std::atomic<long> allocationCount{0};
std::atomic<long> releaseCount{0};
std::atomic<long> failAtCall{-1};

// Guards the stream and both counters below, as handles may draw from several threads.
std::mutex randomMutex;
std::mt19937_64 randomStream(1);
long randomCalls = 0;
long randomFailFrom = -1;
} // namespace

void AllocationCounter::reset(long failAt)
{
    allocationCount = 0;
    releaseCount = 0;
    failAtCall = failAt;
}

long AllocationCounter::allocations()
{
    return allocationCount;
}

long AllocationCounter::releases()
{
    return releaseCount;
}

void* AllocationCounter::allocate(size_t size)
{
    // A refused call is not counted, so the count stays at failAt and later calls fail too: with
    // failAt 2, two calls succeed and the rest return null until reset.
    const long call = allocationCount.load();
    if (failAtCall >= 0 && call == failAtCall)
        return nullptr;
    ++allocationCount;
    return std::malloc(size);
}

void AllocationCounter::release(void* p)
{
    ++releaseCount;
    std::free(p);
}

void ScriptedRandom::reset(uint64_t seed, long failFrom)
{
    std::lock_guard<std::mutex> lock(randomMutex);
    randomStream.seed(seed);
    randomCalls = 0;
    randomFailFrom = failFrom;
}

long ScriptedRandom::calls()
{
    std::lock_guard<std::mutex> lock(randomMutex);
    return randomCalls;
}

int ScriptedRandom::fill(unsigned char* buffer, size_t length)
{
    std::lock_guard<std::mutex> lock(randomMutex);
    // Refused calls count here. With failFrom 2, calls 1 and 2 succeed and the third onwards
    // return 1.
    ++randomCalls;
    if (randomFailFrom >= 0 && randomCalls > randomFailFrom)
        return 1;
    for (size_t i = 0; i < length; ++i)
        buffer[i] = uint8_t(randomStream());
    return 0;
}

int ScriptedRandom::alwaysFail(unsigned char*, size_t)
{
    return -1;
}

HandlePtr makeHandle(vd_crypt_rng_fn rng, vd_crypt_rng_fn keyRng)
{
    vd_crypt_callbacks callbacks{rng, keyRng, nullptr, nullptr};
    vd_crypt_ctx* handle = nullptr;
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(vd_crypt_new(&callbacks, &handle), VD_CRYPT_OK);
    return HandlePtr(handle);
}

// The caller owns the raw handle and must free it.
vd_crypt_ctx* newHandle()
{
    return makeHandle(ScriptedRandom::fill).release();
}

bool startGcrypt()
{
    // A static local is initialised once, even when threads race to it; the version check must
    // precede other libgcrypt calls.
    static const bool started = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return started;
}

} // namespace gosttest
