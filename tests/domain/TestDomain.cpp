/*
 * Builds a complete Kerberos and LDAP domain inside the constructor, where each step rests on the
 * ones before it: private namespaces, generated state, daemons, the installed suite, tokens and
 * finally sssd. One-off commands go through domainCommand, which turns a failing exit status into
 * an exception, while the daemons live in Program members and end with them. The tests then work
 * on the running domain, issuing, publishing and revoking certificates. The state directory ties
 * these together, as it holds slapd's configuration, both CAs and the issued files.
 */
#include "TestDomain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <stdexcept>

#include "SanitizerRuntimes.h"
#include "Shell.h"
#include "core/Constants.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

namespace fs = std::filesystem;

namespace KestrixTest {

namespace {

const char* const kHostName = "host.kestrix.test";
const fs::path kState = "/var/lib/kestrix-test-domain";
const fs::path kDomainSources = KESTRIX_SOURCE_DIR "/tests/domain";
const char* const kVendorLibrary = "/opt/belmoco/kestrix/pkcs/libvondrel.so";
const char* const kLogCollector = "/opt/belmoco/kestrix/app/kestrix-log";
const char* const kSlapdSocket = "ldapi://%2Frun%2Fkestrix-test-slapd.sock/";

bool listens(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

void waitForPort(Program& daemon, int port, const std::string& name)
{
    // The wait also ends when the daemon exits, so a daemon that dies after one second is reported
    // then and not after twenty. The second running() check tells that case from a port that
    // answers.
    if (!eventually([&] { return listens(port) || !daemon.running(); }, std::chrono::seconds(20))
        || !daemon.running()) {
        throw std::runtime_error(name + " did not start:\n" + daemon.errors());
    }
}

// The CA's environment for ca.cnf.
std::string caEnvironment(const fs::path& caDirectory, const DomainUser& user)
{
    // These assignments precede a command and hold for that command alone; the trailing space lets
    // the caller append it. The login is not quoted, so it must be a plain word such as alice.
    return "KESTRIX_CA_DIR=" + shellQuoted(caDirectory.string()) + " KESTRIX_PRINCIPAL_NAME=" + user.login
           + " KESTRIX_PRINCIPAL_REALM=" + kDomainRealm + " ";
}

std::string caCommand(const fs::path& caDirectory, const DomainUser& user)
{
    // ca.cnf serves both as the configuration and as the extension file, which is why callers can
    // name a section such as user_ext with -extensions. They append their own options to the
    // returned text.
    const std::string config = shellQuoted((kDomainSources / "ca.cnf").string());
    return caEnvironment(caDirectory, user) + "openssl ca -batch -config " + config + " -extfile " + config;
}

} // namespace

std::string domainCommand(const std::string& command)
{
    // In a pipeline the redirection and the status belong to the last command, so
    // publishCertificate gets ldapmodify's messages and result, not printf's.
    const ShellResult result = shell(command + " 2>&1");
    if (result.status != 0) {
        throw std::runtime_error("test domain: command failed: " + command + "\n" + result.output);
    }
    return result.output;
}

TestDomain& TestDomain::get()
{
    // Constructed by the first call and destroyed at program exit. When the constructor throws,
    // the static stays unconstructed and the next call tries again.
    static TestDomain domain;
    return domain;
}

TestDomain::TestDomain() : state_(kState), tokens_(TestToken::ModuleDirectory::create(kState.string() + "-tokens"))
{
    if (!insideSandbox()) {
        throw std::runtime_error("the test domain runs only inside the test sandbox");
    }
    // Before any thread: a network of loopback only and the host's own name.
    if (::unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0) {
        throw std::runtime_error(std::string("no private network for the test domain: ") + std::strerror(errno));
    }
    domainCommand("ip link set lo up");
    if (::sethostname(kHostName, std::strlen(kHostName)) != 0) {
        throw std::runtime_error("cannot set the host name");
    }
    domainCommand(shellQuoted((kDomainSources / "make-domain.sh").string()) + " " + shellQuoted(state_.string()));
    startDirectory();
    startKdc();
    kadmind_ = std::make_unique<Program>(std::vector<std::string>{"kadmind", "-nofork"});
    waitForPort(*kadmind_, 749, "kadmind");
    // Has to come before the steps below: the collector is started from the path filled here, and
    // sssd is started through the systemctl installed here.
    installSuite();
    // The suite's log collector, so that the module's and the tool's lines
    // land in /var/log/kestrix.log.
    logCollector_ = std::make_unique<Program>(std::vector<std::string>{kLogCollector});
    // The collector is probed by its socket file instead of a TCP port, with the same early end as
    // in waitForPort when the process dies.
    if (!eventually([&] { return fs::exists("/run/kestrix/kestrix_log.socket") || !logCollector_->running(); })
        || !logCollector_->running()) {
        throw std::runtime_error("kestrix-log did not start:\n" + logCollector_->errors());
    }
    makeTokens();
    // sssd is no child of ours: a failed start must not leave it running.
    try {
        domainCommand("systemctl start sssd");
        if (!eventually([] { return shell("getent passwd alice >/dev/null").status == 0; },
                        std::chrono::seconds(20))) {
            throw std::runtime_error("sssd does not answer for the directory's users");
        }
    } catch (...) {
        // Uses shell and not domainCommand, since a failing stop would otherwise throw and replace
        // the error that is being passed on.
        shell("systemctl stop sssd >/dev/null 2>&1");
        throw;
    }
}

TestDomain::~TestDomain()
{
    // Stopped first, while slapd and the KDC still run: the Program members are destroyed only
    // after this body, in reverse order of declaration.
    shell("systemctl stop sssd >/dev/null 2>&1");
    // For a look at a run: KESTRIX_TEST_DOMAIN_LOGS names a directory
    // outside the sandbox that gets sssd's logs (KESTRIX_TEST_SSSD_DEBUG
    // sets their level) and the daemons' own.
    const char* logs = std::getenv("KESTRIX_TEST_DOMAIN_LOGS");
    if (logs != nullptr && *logs != '\0') {
        // The error_code overloads keep a missing log from throwing out of the destructor, so
        // whatever can be copied still is.
        std::error_code ignored;
        fs::create_directories(logs, ignored);
        fs::copy_file("/var/log/kestrix.log", fs::path(logs) / "kestrix.log", fs::copy_options::overwrite_existing,
                      ignored);
        fs::copy("/etc/pam.d", fs::path(logs) / "pam.d", fs::copy_options::overwrite_existing | fs::copy_options::recursive, ignored);
        fs::copy("/var/log/sssd", logs, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ignored);
        // The daemons' output is held by their Program objects and must be read before these go.
        // The KDC's pointer is null when a test has stopped it.
        for (const auto& [name, daemon] : {std::pair{"slapd", slapd_.get()}, std::pair{"kdc", kdc_.get()},
                                           std::pair{"kadmind", kadmind_.get()}}) {
            if (daemon != nullptr) {
                writeText(fs::path(logs) / (std::string(name) + ".log"), daemon->errors());
            }
        }
    }
}

void TestDomain::startDirectory()
{
    // Given -d, even with level 0, slapd stays in the foreground, so running() watches the server
    // itself. It listens on TCP for clients and on a Unix socket for publishCertificate.
    slapd_ = std::make_unique<Program>(std::vector<std::string>{"slapd", "-d", "0", "-f",
                                                                (state_ / "slapd.conf").string(), "-h",
                                                                std::string("ldap://127.0.0.1/ ") + kSlapdSocket});
    waitForPort(*slapd_, 389, "slapd");
}

void TestDomain::startKdc()
{
    // Call stopKdc before starting again: the new Program is made before the assignment releases
    // the old one, and both would want port 88.
    kdc_ = std::make_unique<Program>(std::vector<std::string>{"krb5kdc", "-n"});
    waitForPort(*kdc_, 88, "krb5kdc");
}

void TestDomain::stopKdc()
{
    kdc_.reset();
}

std::string TestDomain::kdcLog() const
{
    // Covers the current KDC process only: empty while it is stopped, and begun afresh after
    // revokeCertificate, which restarts it.
    return kdc_ ? kdc_->errors() : std::string();
}

void TestDomain::installSuite()
{
    installFile(KESTRIX_CLI, "/usr/bin/kestrix-cli", 0755);
    installFile(KESTRIX_LOG_BINARY, kLogCollector, 0755);
    installFile(KESTRIX_PAM_MODULE, KESTRIX_PAM_MODULES "/pam_kestrix.so", 0644);
    installFile(KESTRIX_WRAPPER_MODULE, "/opt/belmoco/kestrix/lib/kestrix-pkcs11-wrapper.so", 0644);
    installFile(KESTRIX_LOCKPAM_HELPER, Kestrix::kLockPamPath, 0755);
    installFile(KESTRIX_SOURCE_DIR "/cli/pam-configs/kestrix", "/usr/share/pam-configs/kestrix", 0644);
    installFile(kDomainSources / "systemctl", "/usr/bin/systemctl", 0755);
    installFile(kDomainSources / "ipa", "/usr/bin/ipa", 0755);
}

bool TestDomain::sssdCanLoadTheWrapper()
{
    // A single runtime in the list is enough for false, whichever sanitizer it belongs to.
    return sanitizerRuntimes().empty();
}

void TestDomain::makeTokens()
{
    TestToken::LibraryConfig library = TestToken::Presets::belmoLibrary();
    library.slots = {{kLogonSlot, "Test reader 0"}, {kOtherSlot, "Test reader 1"}};
    tokens_.setLibrary(library);
    tokens_.addToken(kLogonToken, TestToken::Presets::vondrelQuill3("0000000B"));
    tokens_.addToken(kOtherToken, TestToken::Presets::vondrelQuill3("0000000C"));
    // The module is installed with the root of tokens_, the same state that tests change through
    // tokens().
    TestToken::installModule(kVendorLibrary, tokens_.root());
}

void TestDomain::insertBothTokens()
{
    // Emptying both slots first makes this work from the state issueCertificate leaves, with one
    // token inserted.
    tokens_.remove(kLogonSlot);
    tokens_.remove(kOtherSlot);
    tokens_.insert(kLogonSlot, kLogonToken);
    tokens_.insert(kOtherSlot, kOtherToken);
}

fs::path TestDomain::caCertificate() const
{
    return state_ / "ca" / "ca.pem";
}

fs::path TestDomain::issueCertificate(const DomainUser& user, const std::string& token, CertificateKind kind)
{
    // kestrix-cli is given no slot, so the wanted token must be the only one present. It stays
    // alone afterwards; insertBothTokens restores the usual state.
    tokens_.remove(kLogonSlot);
    tokens_.remove(kOtherSlot);
    tokens_.insert(token == kLogonToken ? kLogonSlot : kOtherSlot, token);
    // The counter is shared by all users and keeps file names distinct: alice's first certificate
    // is alice-1, and bob's after it is bob-2.
    const fs::path base = state_ / "issued" / (user.login + "-" + std::to_string(++certificates_));
    fs::create_directories(base.parent_path());
    const fs::path request = base.string() + ".csr";
    const fs::path certificate = base.string() + ".pem";
    domainCommand("kestrix-cli create-cert -a rsa -p " + std::string(TestToken::Presets::kDefaultUserPin) + " -o "
                  + shellQuoted(request.string()) + " --dn CN " + user.login + " </dev/null");
    // An expired certificate comes from the trusted CA and differs only in its dates, 2020-01-01
    // to 2021-01-01, so a refusal can be traced to one cause.
    const fs::path ca = state_ / (kind == CertificateKind::OtherAuthority ? "other-ca" : "ca");
    const std::string dates = kind == CertificateKind::Expired ? " -startdate 20200101000000Z -enddate 20210101000000Z"
                                                                : "";
    domainCommand(caCommand(ca, user) + " -extensions user_ext -notext" + dates + " -in "
                  + shellQuoted(request.string()) + " -out " + shellQuoted(certificate.string()));
    return certificate;
}

void TestDomain::publishCertificate(const DomainUser& user, const fs::path& certificate)
{
    const fs::path der = certificate.string() + ".der";
    domainCommand("openssl x509 -in " + shellQuoted(certificate.string()) + " -outform DER -out "
                  + shellQuoted(der.string()));
    domainCommand("printf 'dn: uid=" + user.login
                  + ",ou=people,dc=kestrix,dc=test\\nchangetype: modify\\nadd: userCertificate;binary\\n"
                    "userCertificate;binary:< file://"
                  + der.string() + "\\n' | ldapmodify -Y EXTERNAL -Q -H " + kSlapdSocket);
}

void TestDomain::revokeCertificate(const fs::path& certificate)
{
    const fs::path ca = state_ / "ca";
    // The order matters: -revoke marks the certificate in the CA's database, -gencrl writes the
    // list from that database, and only a KDC started afterwards sees it. kAlice merely fills the
    // environment; the file decides which certificate is revoked, and it must come from the domain
    // CA.
    domainCommand(caCommand(ca, kAlice) + " -revoke " + shellQuoted(certificate.string()));
    domainCommand(caCommand(ca, kAlice) + " -gencrl -out " + shellQuoted((ca / "ca.crl").string()));
    stopKdc();
    startKdc();
}

void TestDomain::expirePassword(const DomainUser& user)
{
    // kadmin.local opens the KDC's database directly, so this needs neither kadmind nor the
    // administrator's password. A date in the past makes the password expired immediately.
    domainCommand("kadmin.local -q 'modprinc -pwexpire 2020-01-01 " + user.login + "'");
}

} // namespace KestrixTest
