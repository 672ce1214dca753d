// The report of unreadable local account records, from inside a handler.
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "LocalUsersError.h"

namespace Kestrix {
namespace {

using KestrixTest::CaptureFd;

// The value is thrown with its own static type, so the same helper serves the records error, a
// standard exception and a plain int.
template <typename Thrown>
std::string reportFor(const Thrown& thrown)
{
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    try {
        throw thrown;
    } catch (...) {
        // No exception is passed: the function finds the one being handled by itself, so it must
        // be called inside a handler.
        printLocalUsersError();
    }
    return errors.finish();
}

TEST(LocalUsersErrorReport, TellsTheRecordsErrorOrTheCauseWithItsContext)
{
    EXPECT_EQ(reportFor(LocalUsersDescError("Local account records are damaged")),
              "Local account records are damaged\n");
    EXPECT_EQ(reportFor(std::runtime_error("Can't open file")),
              "Couldn't parse the local account records on the PC: Can't open file\n");
    // An int carries no message, so the fixed words for an unknown error take its place after the
    // prefix.
    EXPECT_EQ(reportFor(3), "Couldn't parse the local account records on the PC: An unknown error has occurred\n");
}

TEST(LocalUsersErrorReport, FindsTheRecordsErrorOnlyWhileOneIsHandled)
{
    EXPECT_EQ(currentLocalUsersDescError(), nullptr);
    try {
        throw LocalUsersDescError("damaged");
    } catch (const LocalUsersDescError& handled) {
        // The pointer leads to the very exception being handled, not to a copy, so it must not be
        // kept beyond the handler.
        EXPECT_EQ(currentLocalUsersDescError(), &handled);
    }
    try {
        throw std::runtime_error("other");
    } catch (...) {
        EXPECT_EQ(currentLocalUsersDescError(), nullptr);
    }
}

} // namespace
} // namespace Kestrix
