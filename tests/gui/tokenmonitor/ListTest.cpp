// The monitor's list over time: tokens inserted and removed while it runs,
// one update per slot event, listed tokens not read again, the order of
// the list, replacing a description, and what start does with and without
// a library directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "MonitorFixture.h"

#include <QTest>

#include "core/Constants.h"

namespace MonitorTest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

QStringList idsOf(const Utils::TokenMonitor& monitor)
{
    QStringList ids;
    for (const Primitives::TokenDesc& token : monitor.tokens()) {
        ids.append(token.id);
    }
    return ids;
}

class TokenMonitorList : public MonitorFixture {};

TEST_F(TokenMonitorList, FollowsEveryInsertionAndRemovalWithOneUpdate)
{
    TestToken::ModuleDirectory& maker = installLibrary("maker");
    TestToken::ModuleDirectory& other = installLibrary("other", Presets::aladdinLibrary());
    maker.addToken("quill", Presets::vondrelQuill3("0000000B"));
    other.addToken("laser", Presets::jacartaLaser());

    QSignalSpy updates(&monitor(), &Utils::TokenMonitor::tokenListUpdated);
    monitor().start();
    // Started twice: still one thread per library, so one update per event.
    monitor().start();
    ASSERT_EQ(updates.count(), 2);
    EXPECT_TRUE(monitor().hasLibraries());
    EXPECT_THAT(idsOf(monitor()), IsEmpty());

    maker.insert(0, "quill");
    ASSERT_TRUE(waitForSignals(updates, 3));
    EXPECT_THAT(idsOf(monitor()), ElementsAre("0000000011"));
    EXPECT_TRUE(monitor().hasToken("0000000011"));

    other.insert(1, "laser");
    ASSERT_TRUE(waitForSignals(updates, 4));
    EXPECT_EQ(idsOf(monitor()).size(), 2);

    maker.remove(0);
    ASSERT_TRUE(waitForSignals(updates, 5));
    EXPECT_FALSE(monitor().hasToken("0000000011"));
    EXPECT_EQ(idsOf(monitor()).size(), 1);

    maker.insert(0, "quill");
    ASSERT_TRUE(waitForSignals(updates, 6));
    other.remove(1);
    ASSERT_TRUE(waitForSignals(updates, 7));
    EXPECT_THAT(idsOf(monitor()), ElementsAre("0000000011"));

    // Five events, five updates, and no more.
    QTest::qWait(500);
    EXPECT_EQ(updates.count(), 7);
    EXPECT_THAT(log_->snapshot(), IsEmpty());
}

TEST_F(TokenMonitorList, DescribesAListedTokenOnlyOnce)
{
    TestToken::ModuleDirectory& maker = installLibrary("maker");
    insert(maker, 0, Presets::vondrelQuill3("0000000B"));
    maker.addToken("pebble", Presets::vondrelPebble("0000000D"));
    writeUsers("0000000011", {domainAccount("alice", "corp.example")});

    QSignalSpy updates(&monitor(), &Utils::TokenMonitor::tokenListUpdated);
    monitor().start();
    const std::int64_t firstSeen = monitor().tokens().at(0).detectedAt;

    // What a new reading would show: other users, a blocked PIN.
    writeUsers("0000000011", {domainAccount("bob", "corp.example")});
    maker.updateToken("0000000B", [](TestToken::TokenState& token) {
        token.user.failedAttempts = token.user.maxRetries;
    });
    maker.insert(1, "pebble");
    ASSERT_TRUE(waitForSignals(updates, 2));

    const auto quill = monitor().tokenForUser(Username("alice@corp.example"));
    ASSERT_TRUE(quill);
    EXPECT_EQ(quill->id, "0000000011");
    EXPECT_FALSE(quill->userPinBlocked);
    EXPECT_EQ(quill->detectedAt, firstSeen);
    EXPECT_FALSE(monitor().hasUser(Username("bob@corp.example")));
    EXPECT_TRUE(monitor().hasToken("0000000013"));

    // A new start describes every token anew.
    monitor().start();
    EXPECT_TRUE(monitor().hasUser(Username("bob@corp.example")));
}

TEST_F(TokenMonitorList, PutsProblemsFirstThenBlockedThenNewerThenByIdentifier)
{
    TestToken::ModuleDirectory& maker = installLibrary("maker");
    // The same maker's tokens in the other vendor's library: one library of
    // each vendor is used.
    TestToken::ModuleDirectory& second = installLibrary("second", Presets::aladdinLibrary());
    TestToken::TokenState blocked = Presets::vondrelQuill3("0000000C");
    blocked.user.failedAttempts = blocked.user.maxRetries;
    insert(maker, 0, Presets::vondrelQuill3("0000000E"));
    insert(maker, 1, Presets::vondrelQuill3("0000000A"));
    insert(maker, 2, blocked);
    // No accounts: a problem.
    insert(second, 0, Presets::vondrelQuill3("0000000F"));
    second.addToken("late", Presets::vondrelQuill3("0000000B"));
    for (const char* id : {"0000000014", "0000000010", "0000000012"}) {
        writeUsers(id, {domainAccount("alice", "corp.example")});
    }

    QSignalSpy updates(&monitor(), &Utils::TokenMonitor::tokenListUpdated);
    monitor().start();
    EXPECT_THAT(idsOf(monitor()), ElementsAre("0000000015", "0000000012", "0000000010", "0000000014"));
    const QList<Primitives::TokenDesc> first = monitor().tokens();
    for (const Primitives::TokenDesc& token : first) {
        EXPECT_EQ(token.detectedAt, first.front().detectedAt);
    }

    // The token that arrives later: after the problem and the blocked one,
    // before the older ones, even with its greater identifier.
    second.insert(1, "late");
    ASSERT_TRUE(waitForSignals(updates, 2));
    // Its users description is still empty when it arrives: a problem.
    EXPECT_THAT(idsOf(monitor()), ElementsAre("0000000011", "0000000015", "0000000012", "0000000010", "0000000014"));
    Primitives::TokenDesc late = monitor().tokens().at(0);
    late.users = {Username("alice@corp.example")};
    monitor().updateToken(late);
    EXPECT_EQ(updates.count(), 3);
    EXPECT_THAT(idsOf(monitor()), ElementsAre("0000000015", "0000000012", "0000000011", "0000000010", "0000000014"));
}

TEST_F(TokenMonitorList, ReplacesOnlyListedTokens)
{
    TestToken::ModuleDirectory& maker = installLibrary("maker");
    insert(maker, 0, Presets::vondrelQuill3("0000000B"));
    writeUsers("0000000011", {domainAccount("alice", "corp.example")});
    monitor().start();
    QSignalSpy updates(&monitor(), &Utils::TokenMonitor::tokenListUpdated);

    Primitives::TokenDesc unknown = monitor().tokens().at(0);
    unknown.id = "0000000099";
    monitor().updateToken(unknown);
    EXPECT_EQ(updates.count(), 0);
    EXPECT_THAT(idsOf(monitor()), ElementsAre("0000000011"));

    Primitives::TokenDesc blocked = monitor().tokens().at(0);
    blocked.userPinBlocked = true;
    monitor().updateToken(blocked);
    EXPECT_EQ(updates.count(), 1);
    ASSERT_EQ(monitor().tokens().size(), 1);
    EXPECT_TRUE(monitor().tokens().at(0).userPinBlocked);
}

TEST_F(TokenMonitorList, WithoutAnAcceptedLibraryLogsAndStartsNoThread)
{
    // A library directory that holds no vendor's library (the scan then
    // finds none) or none at all.
    for (const bool directoryExists : {true, false}) {
        SCOPED_TRACE(directoryExists ? "empty directory" : "no directory");
        if (!directoryExists) {
            fs::remove_all(Kestrix::kPkcs11LibraryDir);
        }
        log_->clear();
        Utils::TokenMonitor monitor;
        QSignalSpy updates(&monitor, &Utils::TokenMonitor::tokenListUpdated);
        monitor.start(Username("alice"));

        EXPECT_EQ(updates.count(), 0);
        EXPECT_FALSE(monitor.hasLibraries());
        EXPECT_THAT(monitor.tokens(), IsEmpty());
        const std::vector<std::string> lines = log_->snapshot();
        ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
        EXPECT_THAT(lines[0], StartsWith("ERROR: The token list could not be updated: No PKCS libraries found."));
        EXPECT_THAT(lines[1], StartsWith("ERROR: No pkcs11 libraries found: No PKCS libraries found."));
    }
}

} // namespace
} // namespace MonitorTest
