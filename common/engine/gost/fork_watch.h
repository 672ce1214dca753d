// Tells a process from the one it was forked from: the masking state a
// child inherits must not go on as its parent's copy does.
#pragma once

#include <cstdint>

namespace vdgost {

// Registers the fork handler once per process; false when it cannot be.
bool watchForks();

// Changes in every child of a fork once watchForks() has succeeded. One
// relaxed load: cheap enough for every key setting.
uint64_t processGeneration();

} // namespace vdgost
