// This test program replaces the global allocation functions so that a
// block given back to the heap can be looked at as it is released, after
// any allocator above has done its work.
#pragma once

#include <string>
#include <vector>

namespace KestrixTest {

struct ReleaseLog {
    std::vector<std::string> released; // each block's bytes at release
};

// Set while a test watches releases.
extern ReleaseLog* gReleaseLog;

} // namespace KestrixTest
