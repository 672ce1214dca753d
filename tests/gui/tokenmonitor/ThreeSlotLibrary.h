// A library identity with three slots, 0 to 2. In a file of its own, without
// Qt, whose keyword macro would swallow the member's name.
#pragma once

namespace TestToken {
struct LibraryConfig;
}

namespace MonitorTest {

TestToken::LibraryConfig withThreeSlots(TestToken::LibraryConfig library);

} // namespace MonitorTest
