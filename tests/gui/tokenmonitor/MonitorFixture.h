// The token monitor's fixture, in the test sandbox: copies of the test
// token module as the vendor libraries in /opt/belmoco/kestrix/pkcs (one
// file per library, each with its own state), the host configuration and
// account records at their real paths, the token model writing the users
// descriptions and certificates, and a logger that keeps the lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// The test token module's headers name a member "slots", which Qt's
// keyword macro would swallow: they come before every Qt header, and this
// header before Qt headers in the tests.
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/Presets.h"

#include "RecordingLogger.h"
#include "TempDir.h"
#include "pkcs11/Cryptoki.h"
#include "token/LocalUsers.h"
#include "token/TokenUsers.h"

#include <QSignalSpy>

#include "utils/TokenMonitor.h"

namespace MonitorTest {

namespace Presets = TestToken::Presets;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

inline constexpr const char* kHostId = "5a1c-monitor-host";

// Table cases show their names in test reports.
template <typename Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

Kestrix::TokenUserDesc domainAccount(const std::string& login, const std::string& domain,
                                     Kestrix::AuthType type = Kestrix::AuthType::Passwd, Bytes objectId = {0x01});
Kestrix::TokenUserDesc hostAccount(const std::string& login, const std::string& hostId = kHostId,
                                   Kestrix::AuthType type = Kestrix::AuthType::Passwd, Bytes objectId = {0x01});
Kestrix::LocalUserDesc hostRecord(const std::string& login, const std::string& tokenId);

class MonitorFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A copy of the module in the vendor directory, under a name of this
    // test's own, with three slots (0 to 2).
    TestToken::ModuleDirectory& installLibrary(const std::string& name,
                                               TestToken::LibraryConfig library = Presets::belmoLibrary());
    // The token under its serial, in the slot.
    static void insert(TestToken::ModuleDirectory& library, CK_SLOT_ID slot, const TestToken::TokenState& token);

    // Through the token model, on the present token of that identifier.
    static void writeUsers(const std::string& tokenId, const std::vector<Kestrix::TokenUserDesc>& users);
    static void writeCertificate(const std::string& tokenId, const std::string& pem, const Bytes& objectId);
    // The token model refuses to write an expired certificate: it goes
    // into the token's objects directly.
    static void addCertificateObject(TestToken::ModuleDirectory& library, const std::string& tokenName,
                                     const std::string& pem, const Bytes& objectId);
    // The users description's stored text replaced.
    static void replaceUsersText(TestToken::ModuleDirectory& library, const std::string& tokenName,
                                 const std::string& text);

    Utils::TokenMonitor& monitor();
    // Destroys the application object, then the monitor, as the programs do.
    void tearDownMonitor();

    // Runs the event loop until the spy holds count signals.
    static bool waitForSignals(QSignalSpy& spy, int count, std::chrono::milliseconds timeout = 30s);

    std::shared_ptr<KestrixTest::RecordedLines> log_;
    KestrixTest::TempDir state_;
    std::list<TestToken::ModuleDirectory> libraries_;
    std::unique_ptr<Utils::TokenMonitor> monitor_;
};

} // namespace MonitorTest
