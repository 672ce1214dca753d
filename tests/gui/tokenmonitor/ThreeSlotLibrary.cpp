/*
 * Works on its own copy of the library description and replaces only the slots.
 */
#include "ThreeSlotLibrary.h"

#include "testtoken/state/TokenState.h"

namespace MonitorTest {

TestToken::LibraryConfig withThreeSlots(TestToken::LibraryConfig library)
{
    library.slots = {{0, "Reader 0"}, {1, "Reader 1"}, {2, "Reader 2"}};
    return library;
}

} // namespace MonitorTest
