/*
 * Supplies pseudo-random bytes and identifiers from Mersenne Twister engines. Filling and wiping
 * share one engine per thread and so need no lock, while the two identifier functions seed an
 * engine of their own from std::random_device on each call.
 */
#include "utils/Random.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <boost/format.hpp>

namespace Utils {

// The reference belongs to the calling thread and must not be passed to another.
std::mt19937_64& threadRandomEngine()
{
    thread_local std::mt19937_64 engine;
    thread_local bool seeded = false;
    if (!seeded) {
        seeded = true;
        const auto now = static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        const auto thread = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
        engine.seed(now + thread);
    }
    return engine;
}

void fillRandom(void* data, std::size_t size) noexcept
{
    auto& engine = threadRandomEngine();
    auto* bytes = static_cast<unsigned char*>(data);
    const std::size_t words = size / sizeof(std::uint64_t);
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint64_t value = engine();
        std::memcpy(bytes + i * sizeof value, &value, sizeof value);
    }
    // For 20 bytes the loop writes two words, 16 bytes, and the last 4 come from part of a third
    // value.
    if (const std::size_t tail = size % sizeof(std::uint64_t); tail != 0) {
        const std::uint64_t value = engine();
        std::memcpy(bytes + words * sizeof value, &value, tail);
    }
}

void wipeMemory(void* data, std::size_t size) noexcept
{
    fillRandom(data, size);
}

std::string generateHostId()
{
    std::random_device device("default");
    std::mt19937_64 engine(device());
    std::uniform_int_distribution<int> group(0, 999);
    std::string id;
    for (int i = 0; i < 4; ++i) {
        if (i != 0) {
            id += '-';
        }
        // Padded with zeros, 7 becomes "007", so the identifier has 15 characters whatever is
        // drawn.
        id += (boost::format("%03d") % group(engine)).str();
    }
    return id;
}

std::vector<std::uint8_t> randomBytes()
{
    std::random_device device("default");
    std::mt19937 engine(device());
    // Drawn as int, because the standard does not allow this distribution for byte-sized types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> bytes(8);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(byte(engine));
    }
    return bytes;
}

} // namespace Utils
