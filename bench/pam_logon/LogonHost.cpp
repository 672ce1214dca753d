/*
 * Builds everything a logon needs: a SoftHSM2 token and a test token, two system users, their
 * registration on token and host, the PAM services and a running log collector. The constructor
 * does it all in a fixed order, since registration needs the tokens, the host id and the users'
 * homes to exist already. The two offer methods decide which library the vendor directory holds,
 * so one of them has to run before any registration or logon that finds its token there.
 * Registration leaves the GOST library in place, and a caller who wants the RSA token must offer
 * it again.
 */
#include "LogonHost.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "ForwardToken.h"
#include "Shell.h"
#include "SoftHsmConfig.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/Application.h"
#include "token/LocalUsers.h"
#include "token/OpensslOwners.h"
#include "token/SelfSignedCertificate.h"
#include "token/TokenUsers.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSoPin = "87654321";
constexpr const char* kHostId = "b3c4-bench-host";
// The key, the certificate and the users entry carry the same id, which ties them together. Both
// tokens can use it, as each host record also names its token.
const std::vector<std::uint8_t> kObjectId{0x62, 0x6e, 0x01};
// The test token module's maker token: 0000000B is token 0000000011.
constexpr const char* kTestTokenName = "quill";
constexpr const char* kTestTokenSerial = "0000000B";

// Two names: the set-up loads both in this process, one after the other.
const fs::path kRsaLibrary = fs::path(Kestrix::kPkcs11LibraryDir) / "libsofthsm-forward.so";
const fs::path kGostLibrary = fs::path(Kestrix::kPkcs11LibraryDir) / "libvondrel.so";

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // Flushing before the check brings out errors of the buffered write, which the destructor
    // would swallow. A failed open leaves the stream failed too, so this one test covers both.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The home lies in the sandbox's overlaid /var: the sandbox does not cover
// /home.
void addUser(const std::string& login, const fs::path& home)
{
    KestrixTest::setUpShell("useradd -m -d " + KestrixTest::shellQuoted(home.string()) + " -s /bin/sh " +
                            KestrixTest::shellQuoted(login));
}

// What the set-up command does for a local "certonly" account: a key pair
// and a certificate on the token, the token's users description, and the
// host's record returned.
Kestrix::LocalUserDesc registerCertOnly(const std::string& login, Kestrix::KeyAlgorithm algorithm)
{
    Kestrix::LocalUserDesc record;
    {
        // The token and key references end with this block, before Application::destroy() is
        // called.
        const std::shared_ptr<Kestrix::Token> token = Kestrix::Application::instance().singleToken();
        // Comes before the key pair and the writes, since creating a private key on a token needs
        // the user's PIN login.
        token->loginUser(Utils::SecureString(LogonHost::kPin));
        const Kestrix::EvpPkeyOwner key(token->generateKeyPair(algorithm, kObjectId));
        const std::string pem =
            Kestrix::createSelfSignedCertificate(key.get(), Kestrix::DistinguishedName{"RU", "", "", "", login, ""}, 365);
        token->writeCertificate(pem, kObjectId);
        token->writeUsers(
            {{login, Kestrix::HostId{kHostId}, Kestrix::AuthType::Cert, Kestrix::DisconnectAction::None, kObjectId}});
        token->logout();
        // Filled while the token is still at hand for its id. The certificate is the very text
        // written to the token, and registerAccounts passes it on to pam_p11 as well.
        record = {login, token->id(), kObjectId, Kestrix::AuthType::Cert, pem, Kestrix::LoginPolicy::CertOnly};
    }
    // Drops this process's token model before registerAccounts swaps the library, so the next call
    // starts from a new instance instead of the previous token.
    Kestrix::Application::destroy();
    return record;
}

} // namespace

LogonHost::LogonHost() : state_("/var/lib/kestrix-bench")
{
    // Checked before anything is touched: the steps below delete directories, add users and write
    // to /etc/pam.d, which would change the real machine.
    if (!KestrixTest::insideSandbox()) {
        throw std::runtime_error("the logon host is set up only inside the test sandbox");
    }
    fs::remove_all(state_);
    fs::create_directories(state_);

    // Has to precede the token's creation, so that softhsm2-util works with the configuration
    // under the state directory.
    KestrixTest::useOwnSoftHsmConfig(state_ / "softhsm");
    const KestrixTest::ShellResult init = KestrixTest::initSoftHsmToken("kestrix-rsa", kPin, kSoPin);
    if (init.status != 0) {
        throw std::runtime_error("softhsm2-util: " + init.output);
    }
    testToken_.emplace(TestToken::ModuleDirectory::create(state_ / "testtoken", TestToken::Presets::belmoLibrary()));
    testToken_->addToken(kTestTokenName, TestToken::Presets::vondrelQuill3(kTestTokenSerial));
    testToken_->insert(0, kTestTokenName);

    Kestrix::GlobalConfig config;
    // The same id goes into each token's users entry, so host and token agree on which host the
    // account belongs to.
    config.hostId = kHostId;
    config.save();
    addUser(kRsaUser, state_ / "home" / kRsaUser);
    addUser(kGostUser, state_ / "home" / kGostUser);
    registerAccounts();
    writeServices();

    // If this throws, the destructor does not run, but the members already built are still
    // destroyed.
    logCollector_.emplace(KESTRIX_LOG_BINARY);
    if (!logCollector_->ready()) {
        throw std::runtime_error("kestrix-log did not start: " + logCollector_->errors());
    }
}

LogonHost::~LogonHost() = default;

void LogonHost::registerAccounts()
{
    offerRsaToken();
    const Kestrix::LocalUserDesc rsa = registerCertOnly(kRsaUser, Kestrix::KeyAlgorithm::rsa);
    offerGostToken();
    const Kestrix::LocalUserDesc gost = registerCertOnly(kGostUser, Kestrix::KeyAlgorithm::gost256);
    Kestrix::saveLocalUsers({rsa, gost});
    setUpPamP11(rsa.cert);
}

// The user's own file of authorized certificates, which only the user may
// write.
void LogonHost::setUpPamP11(const std::string& certificate) const
{
    const fs::path eid = state_ / "home" / kRsaUser / ".eid";
    fs::create_directories(eid);
    writeText(eid / "authorized_certificates", certificate);
    ::chmod(eid.c_str(), 0755);
    ::chmod((eid / "authorized_certificates").c_str(), 0644);
    // The set-up runs as root, so the files would otherwise stay root's. The colon after the name,
    // as in "bench-rsa:", also sets the group to the user's login group.
    KestrixTest::setUpShell("chown -R " + KestrixTest::shellQuoted(std::string(kRsaUser) + ":") + " " +
                            KestrixTest::shellQuoted(eid.string()));
}

void LogonHost::writeServices()
{
    const std::string unix = std::string("auth required ") + KESTRIX_PAM_UNIX + "\n";
    // Success ends the stack at once, service_err ends it as a failure, and any other result is
    // ignored, leaving the decision to pam_unix.
    writeText(fs::path("/etc/pam.d") / kKestrixService,
              std::string("auth [success=done service_err=die default=ignore] ") + KESTRIX_PAM_KESTRIX + "\n" + unix);
    // The module path is an argument here, so this service does not depend on which library is
    // offered. A failure of a sufficient module falls through to pam_unix.
    writeText(fs::path("/etc/pam.d") / kP11Service,
              std::string("auth sufficient ") + KESTRIX_PAM_P11 + " " + KestrixTest::kSoftHsmModule + "\n" + unix);
}

void LogonHost::offerRsaToken() const
{
    fs::remove_all(Kestrix::kPkcs11LibraryDir);
    KestrixTest::installForwardToken(kRsaLibrary);
}

void LogonHost::offerGostToken() const
{
    fs::remove_all(Kestrix::kPkcs11LibraryDir);
    // Needs testToken_ filled, so the constructor creates it before registerAccounts comes here.
    TestToken::installModule(kGostLibrary, testToken_->root());
}

} // namespace bench
