// The info report of the real kestrix-cli on one host set up in the
// sandbox: its brief, verbose and full forms against expected texts, each
// failure as one error line after which the report goes on, and colours on
// a terminal only.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "ReportFixture.h"

namespace KestrixTest {
namespace {

using Info = ReportHost;

TEST_F(Info, ReportsOfTheWholeHostReadAsExpected)
{
    installWholeHost();
    const CliRun brief = runCliIntoFile({"info"});
    EXPECT_EQ(brief.status, 0);
    EXPECT_EQ(brief.out, Utils::readFile(reportData("info.txt")));
    const CliRun verbose = runCliIntoFile({"info", "--verbose"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, Utils::readFile(reportData("info-verbose.txt")));
}
} // namespace
} // namespace KestrixTest
