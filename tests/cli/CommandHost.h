// The host that configure, reconfigure and unconfigure work on, run as
// kestrix-cli itself at the real paths in the sandbox: the desktop host of
// GuiHost.h (Debian's LightDM, replacing gdm3) with Debian's real
// pam-auth-update and the suite's profile, and sssd and Kerberos fixtures
// for the domain cases.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "DomainHost.h"
#include "GuiHost.h"
#include "Shell.h"
#include "TempDir.h"
#include "configurators/DomainConfigurator.h"
#include "core/Constants.h"
#include "token/LocalUsers.h"

namespace KestrixTest {

inline const std::string kAutostartEntry = "/etc/xdg/autostart/kestrix_event-monitor.desktop";

class CommandHost : public GuiHost {
protected:
    void SetUp() override
    {
        GuiHost::SetUp();
        if (IsSkipped()) {
            return;
        }
        namespace fs = std::filesystem;
        installFile(KESTRIX_PAM_PROFILE, "/usr/share/pam-configs/kestrix", 0644);
        // No earlier test's interrupted run.
        fs::remove("/var/lib/kestrix-cli.journal");
        setDisplayManagerShown("Id=gdm3.service\n");
        fs::remove_all("/etc/sssd");
        fs::remove_all("/etc/xdg/autostart");
        for (const char* path : {Kestrix::DomainPaths::kKrb5Settings, Kestrix::DomainPaths::kP11KitModule}) {
            fs::remove(path);
        }
        writeText(Kestrix::DomainPaths::kKrb5Config, kOneRealmKrb5Config);
        writeText(Kestrix::DomainPaths::kSssdMainConfig, kOneDomainSssdConfig);
        ::chmod(Kestrix::DomainPaths::kSssdMainConfig, 0600);
        ASSERT_EQ(run({"cp", "-a", "/etc/pam.d", pamBefore_.path() / "pam.d"}).status, 0);
    }

    // /etc/pam.d is as it was when the test began, apart from the copies of
    // the stacks that pam-auth-update keeps of its every run.
    void expectPamStacksAsBefore() const
    {
        const auto diff =
            run({"diff", "-r", "-x", "*.pam-old", (pamBefore_.path() / "pam.d").string(), "/etc/pam.d"});
        EXPECT_EQ(diff.status, 0) << diff.output;
    }

    static bool pamStacksUseTheSuite()
    {
        return readText("/etc/pam.d/common-auth").find("pam_kestrix.so") != std::string::npos;
    }

    // configure as the administrator runs it; the run must succeed.
    static void configure(const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"configure"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const CliRun result = runCli(arguments);
        ASSERT_EQ(result.status, 0) << result.out << result.err;
    }

    static void saveLocalUsers(const std::vector<std::pair<std::string, Kestrix::AuthType>>& users)
    {
        std::vector<Kestrix::LocalUserDesc> records;
        for (const auto& [login, type] : users) {
            Kestrix::LocalUserDesc user;
            user.login = login;
            user.tokenId = "0a1b2c3d";
            user.objectId = {1, 2};
            user.authType = type;
            if (type == Kestrix::AuthType::Cert) {
                user.cert = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
                user.loginPolicy = Kestrix::LoginPolicy::CertOnly;
            }
            records.push_back(user);
        }
        Kestrix::saveLocalUsers(records);
    }

private:
    TempDir pamBefore_;
};

} // namespace KestrixTest
