// A host that setup-auth and unsetup-auth work on, at the real paths in the
// sandbox: configured by kestrix-cli itself (local logon, the system's own
// screens), pam_kestrix.so at its place, one test token in the maker's
// vendor library, and a real local user with a password.
#pragma once

#include <shadow.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandHost.h"
#include "Pamtester.h"
#include "SanitizerRuntimes.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "utils/Hex.h"

namespace KestrixTest {

inline const std::string kUser = "kxuser";
inline const std::string kUserPassword = "Old-Pass-41";
inline const std::string kPin = TestToken::Presets::kDefaultUserPin;
inline const std::string kTokenId = "0000000011";
inline const std::string kModule = std::string(Kestrix::kPkcs11LibraryDir) + "/libvondrel.so";
inline const std::string kLoginService = "kestrix-test-login";

class AccountHost : public CommandHost {
protected:
    void SetUp() override
    {
        CommandHost::SetUp();
        if (IsSkipped()) {
            return;
        }
        namespace fs = std::filesystem;
        ::unsetenv("KESTRIX_TESTTOKEN_DIR");
        installFile(KESTRIX_PAM_MODULE, KESTRIX_PAM_MODULES "/pam_kestrix.so", 0644);
        fs::remove_all(Kestrix::kPkcs11LibraryDir);
        directory_.emplace(TestToken::ModuleDirectory::create(state_.path() / "state",
                                                              TestToken::Presets::belmoLibrary()));
        directory_->addToken("token", TestToken::Presets::vondrelQuill3("0000000B"));
        directory_->insert(0, "token");
        TestToken::installModule(kModule, directory_->root());
        addUser(kUser, "");
        configure({"--local", "--use-system-gui", "yes"});
        writeText("/etc/pam.d/" + kLoginService, "auth include common-auth\naccount include common-account\n");
    }

    void TearDown() override
    {
        for (const auto& login : users_) {
            shell(hostProgramPrefix() + "userdel -f -r " + login + " 2>/dev/null");
        }
        if (insideSandbox()) {
            std::filesystem::remove_all(Kestrix::kPkcs11LibraryDir);
        }
        CommandHost::TearDown();
    }

    // A real local account with the password kUserPassword; groups as
    // useradd's -G takes them.
    void addUser(const std::string& login, const std::string& groups)
    {
        const std::string host = hostProgramPrefix();
        setUpShell(host + "useradd -m -U " + (groups.empty() ? "" : "-G " + groups + " ") + login);
        users_.push_back(login);
        setUpShell("echo \"" + login + ":$(openssl passwd -6 '" + kUserPassword + "')\" | " + host + "chpasswd -e");
    }

    // A GOST key pair on the token and its self-signed certificate in a file.
    std::string createCertificate(const std::string& name = "cert.pem")
    {
        const std::string path = (files_.path() / name).string();
        const CliRun run = runCli({"create-cert", "-a", "gost256", "-s", "-p", kPin, "-o", path, "--dn", "CN", kUser});
        EXPECT_EQ(run.status, 0) << run.err;
        return path;
    }

    TestToken::TokenState stored() { return directory_->token("token"); }

    // The users description object's value; empty when there is none.
    std::string tokenUsersText()
    {
        for (const auto& object : stored().objects) {
            if (textAttribute(object, CKA_LABEL) == "publicAuthDesc") {
                return textAttribute(object, CKA_VALUE);
            }
        }
        return {};
    }

    // The ids of the token's objects of the class.
    std::vector<std::string> idsOfClass(CK_OBJECT_CLASS objectClass)
    {
        std::vector<std::string> ids;
        for (const auto& object : stored().objects) {
            const auto found = object.attributes.find(CKA_CLASS);
            if (found != object.attributes.end()
                && *reinterpret_cast<const CK_OBJECT_CLASS*>(found->second.data()) == objectClass) {
                const auto id = object.attributes.find(CKA_ID);
                ids.push_back(id == object.attributes.end() ? std::string() : Utils::toHex(id->second));
            }
        }
        return ids;
    }

    // The strong-password objects: data objects labelled with the hex of
    // an 8-byte id.
    std::vector<std::string> strongPasswordLabels()
    {
        std::vector<std::string> labels;
        for (const auto& object : stored().objects) {
            const auto found = object.attributes.find(CKA_CLASS);
            const std::string label = textAttribute(object, CKA_LABEL);
            if (found != object.attributes.end()
                && *reinterpret_cast<const CK_OBJECT_CLASS*>(found->second.data()) == CKO_DATA
                && label.size() == 16 && label.find_first_not_of("0123456789abcdef") == std::string::npos) {
                labels.push_back(label);
            }
        }
        return labels;
    }

    static std::string textAttribute(const TestToken::StoredObject& object, CK_ATTRIBUTE_TYPE type)
    {
        const auto found = object.attributes.find(type);
        return found == object.attributes.end() ? std::string()
                                                : std::string(found->second.begin(), found->second.end());
    }

    static std::string hostId() { return Kestrix::GlobalConfig::load().hostId; }

    static std::string shadowHash(const std::string& login)
    {
        return shell("getent shadow " + login + " | cut -d: -f2").output;
    }

    // pamtester through the host's configured stacks, the PIN typed.
    static int logon(const std::string& login, const std::string& secret)
    {
        return pamtester(kLoginService, login, "authenticate", secret + "\n").status;
    }

    std::optional<TestToken::ModuleDirectory> directory_;
    TempDir state_;
    TempDir files_;
    std::vector<std::string> users_;
};

} // namespace KestrixTest
