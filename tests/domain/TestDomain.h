// The test domain KESTRIX.TEST on this host, for one test program: started
// on first use inside the sandbox, in a network namespace of its own with
// loopback only (every service on 127.0.0.1, the names in the sandbox's
// /etc/hosts, so no name server is needed), and stopped when the program
// ends. The test programs run as the first process of a process namespace
// of their own (PRIVATE_PIDS of kestrix_add_test), so that a killed one
// takes every daemon of its domain with it. slapd, the KDC and kadmind run in the foreground as children of the
// test; sssd runs as the host's service through the systemctl of
// tests/domain. The suite is installed at its places, with the test token
// module as the maker's library holding two tokens.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Program.h"
#include "SandboxSystem.h"
#include "testtoken/control/ModuleDirectory.h"

namespace KestrixTest {

inline constexpr const char* kDomainName = "kestrix.test";
inline constexpr const char* kDomainRealm = "KESTRIX.TEST";
// The passwords that make-domain.sh gives the users and the administrator.
inline constexpr const char* kDomainUserPassword = "User-Test-Pass-1";
inline constexpr const char* kDomainAdminPassword = "Admin-Test-Pass-1";
// Test token names in the module's state, and the slots that hold them.
inline constexpr const char* kLogonToken = "logon";
inline constexpr const char* kOtherToken = "other";
inline constexpr unsigned long kLogonSlot = 0;
inline constexpr unsigned long kOtherSlot = 1;

struct DomainUser {
    std::string login; // "alice"
    uid_t uid = 0;
};
inline const DomainUser kAlice{"alice", 20001};
inline const DomainUser kBob{"bob", 20002};

enum class CertificateKind {
    Valid,
    Expired,
    OtherAuthority, // issued by a CA the host does not trust
};

class TestDomain {
public:
    // The domain of this test program, made and started on the first call;
    // throws when it cannot be started.
    static TestDomain& get();

    TestDomain(const TestDomain&) = delete;
    TestDomain& operator=(const TestDomain&) = delete;
    ~TestDomain();

    TestToken::ModuleDirectory& tokens() { return tokens_; }
    // The domain CA's certificate: what the administrator gives configure.
    std::filesystem::path caCertificate() const;

    // A key pair made on the token by kestrix-cli create-cert (the token
    // alone in its slot meanwhile), its request signed by the CA for the
    // user's principal; the PEM file of the certificate.
    std::filesystem::path issueCertificate(const DomainUser& user, const std::string& token,
                                           CertificateKind kind = CertificateKind::Valid);
    // Puts the certificate into the user's userCertificate;binary.
    void publishCertificate(const DomainUser& user, const std::filesystem::path& certificate);
    // Revokes it in the CA's list, which the KDC reads when it starts.
    void revokeCertificate(const std::filesystem::path& certificate);

    void stopKdc();
    void startKdc();
    // Expires the user's password in the KDC at once.
    void expirePassword(const DomainUser& user);

    // Both tokens back in their slots.
    void insertBothTokens();

    // Whether sssd's children can load the built wrapper module: not in a
    // sanitizer build, whose instrumented module needs the runtime first,
    // and p11-kit, which p11_child loads modules with, deadlocks in its
    // initialisation under the address sanitizer's runtime.
    static bool sssdCanLoadTheWrapper();

    // The KDC's log, for messages of failed checks.
    std::string kdcLog() const;

private:
    TestDomain();
    void startDirectory();
    void installSuite();
    void makeTokens();

    std::filesystem::path state_;
    TestToken::ModuleDirectory tokens_;
    std::unique_ptr<Program> slapd_;
    std::unique_ptr<Program> kdc_;
    std::unique_ptr<Program> kadmind_;
    std::unique_ptr<Program> logCollector_;
    int certificates_ = 0;
};

// A command of the test, run with its output; throws with the output when
// it fails.
std::string domainCommand(const std::string& command);

} // namespace KestrixTest
