// Pseudo-random values: wiping, strong passwords and identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Utils {

template <typename T>
struct AllocatorWithRandom;

// The calling thread's engine, seeded on first use.
std::mt19937_64& threadRandomEngine();

// Overwrites the bytes with output of the thread's engine.
void fillRandom(void* data, std::size_t size) noexcept;
// What the secure allocator calls on release.
void wipeMemory(void* data, std::size_t size) noexcept;

// Host identifier: four three-digit groups joined by hyphens.
std::string generateHostId();
// Identifier of new token objects: 8 bytes.
std::vector<std::uint8_t> randomBytes();

} // namespace Utils
