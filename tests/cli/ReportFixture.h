// One host set up for the report: the maker's library with a token holding
// account records, public data objects, public keys and certificates (RSA
// from openssl, GOST from certtool, one with an empty notAfter, a subject
// with an INNLE entry); the other vendor's library below its minimum
// version; the configuration of a domain host with its CA chain and local
// account records in /etc/kestrix. Inside the sandbox only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/LocalUsers.h"
#include "token/TokenUsers.h"
#include "utils/Files.h"

namespace KestrixTest {

namespace Attr = TestToken::Attr;
using TestToken::AttributeValues;
using TestToken::Bytes;

inline std::filesystem::path reportData(const std::string& name)
{
    return std::filesystem::path(KESTRIX_CLI_TEST_DATA) / name;
}

// The token keeps a certificate as DER in CKA_VALUE while the test data is PEM, so openssl
// converts it first. Its captured output is copied by iterator range, so zero bytes in the DER
// don't cut it short.
inline Bytes derOfPem(const std::string& pemFile)
{
    const ShellResult der =
        run({"openssl", "x509", "-in", reportData(pemFile).string(), "-outform", "DER"});
    return Bytes(der.output.begin(), der.output.end());
}

// SetUp only empties the host. A test then calls installWholeHost(), or installLibraries() and
// writeConfiguration() on their own when it wants just the libraries or just the configuration.
class ReportHost : public ::testing::Test {
public:
    static constexpr const char* kTokenName = "token";

    void SetUp() override
    {
        // This check has to stay ahead of clean(), which deletes system directories of the machine
        // the test runs on.
        KESTRIX_REQUIRE_SANDBOX();
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
        clean();
    }

    void TearDown() override
    {
        // googletest runs TearDown even when SetUp was skipped or failed, so the sandbox is asked
        // for again before anything is deleted.
        if (insideSandbox()) {
            clean();
        }
    }

    // Both directories go as a whole, so a library or record from an earlier test can't show up in
    // the next report. remove_all takes an absent directory as success, which makes this fit for a
    // fresh host too.
    static void clean()
    {
        std::filesystem::remove_all(Kestrix::kPkcs11LibraryDir);
        std::filesystem::remove_all(Kestrix::kConfigDir);
    }

    static AttributeValues certificateObject(const std::string& label, Bytes id, std::optional<Bytes> der,
                                             CK_ULONG type = CKC_X_509)
    {
        AttributeValues object{{CKA_CLASS, Attr::ulong(CKO_CERTIFICATE)}, {CKA_TOKEN, Attr::boolean(true)},
                               {CKA_CERTIFICATE_TYPE, Attr::ulong(type)},   {CKA_LABEL, Attr::text(label)},
                               {CKA_ID, id}};
        // Without der the object has no CKA_VALUE at all, which is a different case from a value
        // of zero length.
        if (der) {
            object[CKA_VALUE] = *der;
        }
        return object;
    }

    // The object ids are chosen against reportToken(): alice's 0x01 is also the id of a public key
    // and a certificate added there, while carol's 0x09 and dave's 0x02 match no object it adds.
    // Carol is bound to a domain, the other two to host-1.
    static std::vector<Kestrix::TokenUserDesc> tokenUsers()
    {
        using namespace Kestrix;
        return {
            TokenUserDesc{"alice", HostId{"host-1"}, AuthType::Cert, DisconnectAction::Lock, {0x01}},
            TokenUserDesc{"carol", Domain{"example.com"}, AuthType::Cert, DisconnectAction::None, {0x09}},
            TokenUserDesc{"dave", HostId{"host-1"}, AuthType::Passwd, DisconnectAction::None, {0x02}},
        };
    }

    // CKA_PRIVATE is false so that the description can be read without logging in with a PIN.
    static AttributeValues usersObject(const std::string& json)
    {
        return {{CKA_CLASS, Attr::ulong(CKO_DATA)},      {CKA_TOKEN, Attr::boolean(true)},
                {CKA_PRIVATE, Attr::boolean(false)},     {CKA_MODIFIABLE, Attr::boolean(true)},
                {CKA_LABEL, Attr::text("publicAuthDesc")}, {CKA_APPLICATION, Attr::text("kestrix")},
                {CKA_VALUE, Attr::text(json)}};
    }

    // The token of the whole fixture; its users description as given, none
    // for an empty text.
    static TestToken::TokenState reportToken(const std::string& usersJson)
    {
        TestToken::TokenState token = TestToken::Presets::vondrelQuill3("0000000B");
        if (!usersJson.empty()) {
            token.addObject(usersObject(usersJson));
        }
        // A data object with an empty label and neither application nor value, so CKA_OBJECT_ID is
        // what tells it apart.
        token.addObject({{CKA_CLASS, Attr::ulong(CKO_DATA)},
                         {CKA_TOKEN, Attr::boolean(true)},
                         {CKA_LABEL, Attr::text("")},
                         {CKA_OBJECT_ID, Bytes{0x06, 0x03, 0x2a, 0x03, 0x04}}});
        // Shares id 0x01 with "alice cert" below and with alice's account record, so key,
        // certificate and account belong together.
        token.addObject({{CKA_CLASS, Attr::ulong(CKO_PUBLIC_KEY)},
                         {CKA_TOKEN, Attr::boolean(true)},
                         {CKA_KEY_TYPE, Attr::ulong(CKK_RSA)},
                         {CKA_LABEL, Attr::text("alice key")},
                         {CKA_ID, Bytes{0x01}},
                         {CKA_VERIFY, Attr::boolean(true)},
                         {CKA_ENCRYPT, Attr::boolean(true)},
                         {CKA_LOCAL, Attr::boolean(true)},
                         {CKA_EXTRACTABLE, Attr::boolean(true)}});
        // The bare counterpart of the key above: an empty label, no usage attributes, and an id
        // that no certificate added here has.
        token.addObject({{CKA_CLASS, Attr::ulong(CKO_PUBLIC_KEY)},
                         {CKA_TOKEN, Attr::boolean(true)},
                         {CKA_KEY_TYPE, Attr::ulong(0x1234)},
                         {CKA_LABEL, Attr::text("")},
                         {CKA_ID, Bytes{0x07}}});
        token.addObject(certificateObject("alice cert", {0x01}, derOfPem("rsa.pem")));
        token.addObject(certificateObject("gost cert", {0x03}, derOfPem("gost.pem")));
        // This file is DER already, so it is read as it is and doesn't go through openssl.
        const std::string noEnd = Utils::readFile(reportData("noend.der"));
        token.addObject(certificateObject("no end", {0x04}, Bytes(noEnd.begin(), noEnd.end())));
        // Label and value are both absent or empty and the type is 0x77 instead of CKC_X_509, so a
        // reader gets no certificate to parse here.
        token.addObject(certificateObject("", {0x05}, std::nullopt, 0x77));
        return token;
    }

    // The maker's library with the token; the other vendor's at 2.7.
    void installLibraries(const TestToken::TokenState& token)
    {
        // The counter gives each call its own directory, 1 for the first and 2 for the second, so
        // a test may install again without running into the files of its earlier installation.
        const std::filesystem::path root = state_.path() / std::to_string(++installs_);
        maker_.emplace(TestToken::ModuleDirectory::create(root / "maker",
                                                          TestToken::Presets::belmoLibrary()));
        maker_->addToken(kTokenName, token);
        maker_->insert(0, kTokenName);
        TestToken::installModule(std::string(Kestrix::kPkcs11LibraryDir) + "/libvondrel.so", maker_->root());

        TestToken::LibraryConfig old = TestToken::Presets::aladdinLibrary();
        // The version has to be set before create(), which is handed this configuration.
        old.libraryVersion = CK_VERSION{2, 7};
        other_.emplace(TestToken::ModuleDirectory::create(root / "other", old));
        TestToken::installModule(std::string(Kestrix::kPkcs11LibraryDir) + "/libjacarta.so", other_->root());
    }

    static void writeConfiguration()
    {
        using namespace Kestrix;
        GlobalConfig config;
        // The same host id as in alice's and dave's token records, so these two belong to this
        // host.
        config.hostId = "host-1";
        config.systemGui = true;
        config.domainType = DomainType::Ipa;
        config.save();
        // The two PEM texts are joined into one file, which makes a chain of two certificates.
        Utils::writeFile(kCaCertificatesPath,
                         Utils::readFile(reportData("rsa.pem")) + Utils::readFile(reportData("gost.pem")));
        // The token id 0000000011 is the decimal form of the serial 0000000B given to the token in
        // reportToken(). Bob's record has a two-byte object id, an empty certificate and no login
        // policy, as a password account.
        saveLocalUsers({
            LocalUserDesc{"alice", "0000000011", {0x01}, AuthType::Cert, Utils::readFile(reportData("rsa.pem")),
                          LoginPolicy::CertAndPass},
            LocalUserDesc{"bob", "0000000011", {0x02, 0xab}, AuthType::Passwd, "", LoginPolicy::None},
        });
    }

    void installWholeHost()
    {
        installLibraries(reportToken(Kestrix::serializeTokenUsers(tokenUsers())));
        writeConfiguration();
    }

    // Declared before the module directories made beneath it. Members are destroyed in reverse
    // order, so those objects go first and this directory last.
    TempDir state_;
    int installs_ = 0;
    std::optional<TestToken::ModuleDirectory> maker_;
    std::optional<TestToken::ModuleDirectory> other_;
};

} // namespace KestrixTest
