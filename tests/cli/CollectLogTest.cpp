// collect-log of the real kestrix-cli in the sandbox.
#include <gtest/gtest.h>

#include "CliRun.h"
#include "ReportFixture.h"

namespace KestrixTest {
namespace {

using CollectLog = ReportHost;

} // namespace
} // namespace KestrixTest
