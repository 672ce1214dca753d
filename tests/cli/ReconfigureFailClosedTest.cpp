// A reconfigure that fails or is stopped halfway never opens the host: on a
// host whose user logs on with the token only (certonly), a reconfigure to
// the suite's screens fails at each of its places (a full autostart
// directory, a display manager that cannot be enabled, a read-only
// /etc/lightdm), twice alike, or is killed or interrupted while it waits
// on the display manager; each row ends with the user's Unix password
// refused and the PIN logon working through the real stacks.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AccountHost.h"
#include "FullDirectory.h"
#include "HostSnapshot.h"
#include "Standins.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using namespace KestrixTest;

const std::vector<std::string> kToSuiteScreens = {"reconfigure", "--use-system-gui", "no"};
const fs::path kReached = "/run/kestrix-test-systemctl-reached";
const fs::path kGoOn = "/run/kestrix-test-systemctl-go-on";

std::string lastLine(const std::string& text)
{
    std::string trimmed = withoutColours(text);
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

class ReconfigureFailClosed : public AccountHost {
protected:
    void SetUp() override
    {
        AccountHost::SetUp();
        if (IsSkipped()) {
            return;
        }
        fs::create_directories("/etc/xdg/autostart");
        const std::string certificate = createCertificate();
        const CliRun setup = runCli({"setup-auth", "-l", kUser, "-c", certificate, "-p", kPin});
        ASSERT_EQ(setup.status, 0) << setup.err;
        expectTokenLogonHeld();
        fs::remove(kReached);
        fs::remove(kGoOn);
    }

    static void expectTokenLogonHeld()
    {
        EXPECT_NE(logon(kUser, kUserPassword), 0) << "the Unix password alone logged on";
        EXPECT_EQ(logon(kUser, kPin), 0) << "the PIN logon failed";
    }

    // kestrix-cli started in the background, its output in a file.
    pid_t startCli(const std::vector<std::string>& arguments) const
    {
        const std::string output = (files_.path() / "output").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>(KESTRIX_CLI)};
            for (const auto& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(KESTRIX_CLI, argv.data());
            ::_exit(127);
        }
        return pid;
    }

    std::string cliOutput() const { return readText(files_.path() / "output"); }
};

TEST_F(ReconfigureFailClosed, AFailingReconfigureKeepsThePreviousConfigurationInForce)
{
    struct Fault {
        const char* name;
        std::function<std::shared_ptr<void>()> inject;
    };
    const std::vector<Fault> faults = {
        {"full autostart directory", [] { return std::make_shared<FullDirectory>("/etc/xdg/autostart"); }},
        {"systemctl enable lightdm fails",
         [] {
             failSystemctlCall("enable lightdm");
             return std::shared_ptr<void>(nullptr, [](void*) { fs::remove(kSystemctlState / "fail enable lightdm"); });
         }},
        {"read-only /etc/lightdm", [] { return std::make_shared<ReadOnlyDirectory>("/etc/lightdm"); }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        {
            const std::shared_ptr<void> injected = fault.inject();
            for (int attempt = 0; attempt < 2; ++attempt) {
                const HostSnapshot before;
                const CliRun run = runCli(kToSuiteScreens);
                EXPECT_EQ(run.status, 1) << run.out << run.err;
                EXPECT_EQ(lastLine(run.err), "The host was not reconfigured: its previous configuration is in force again")
                    << run.err;
                EXPECT_EQ(HostSnapshot::differences(before, HostSnapshot()), "") << run.err;
                expectTokenLogonHeld();
            }
        }
        const CliRun info = runCli({"info"});
        EXPECT_NE(info.out.find("Token logon: in force"), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("half-configured"), std::string::npos) << info.out;
    }
}

TEST_F(ReconfigureFailClosed, AKilledOrInterruptedReconfigureNeverOpensTheHost)
{
    // systemctl waits, when asked to enable LightDM, until the test lets it
    // go on: the reconfigure stands between its halves then.
    const ReplacedProgram waiting(
        "/usr/bin/systemctl",
        "#!/bin/sh\n"
        "if [ \"$1\" = enable ] && [ \"$2\" = lightdm ]; then\n"
        "  : > " + kReached.string() + "\n"
        "  while [ ! -e " + kGoOn.string() + " ]; do sleep 0.05; done\n"
        "fi\n"
        "exec /usr/bin/systemctl.kestrix-saved \"$@\"\n");
    for (const int signal : {SIGKILL, SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        const HostSnapshot before;
        const pid_t cli = startCli(kToSuiteScreens);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(kReached) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(kReached)) << cliOutput();
        ASSERT_EQ(::kill(cli, signal), 0);
        expectTokenLogonHeld();
        writeText(kGoOn, "");
        int status = 0;
        ASSERT_EQ(::waitpid(cli, &status, 0), cli);
        fs::remove(kReached);
        fs::remove(kGoOn);
        if (signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
            // What a run killed in the middle of a write leaves: the
            // temporary files beside the files it was replacing.
            for (const char* leftover : {"/etc/pam.d/.common-auth.k1LLed", "/etc/lightdm/.lightdm.conf.k1LLed",
                                         "/etc/xdg/autostart/.kestrix_event-monitor.desktop.k1LLed",
                                         "/usr/share/pam-configs/.kestrix.k1LLed"}) {
                writeText(leftover, "half");
            }
            const CliRun info = runCli({"info"});
            EXPECT_NE(info.out.find("Host state: half-configured"), std::string::npos) << info.out;
            EXPECT_NE(info.out.find("Token logon: in force"), std::string::npos) << info.out;
            const CliRun setup = runCli({"create-cert"});
            EXPECT_NE(withoutColours(setup.err).find("The host is half-configured"), std::string::npos) << setup.err;
            // The next command undoes the killed run first, then does its own.
            const CliRun next = runCli({"reconfigure", "--use-system-gui", "yes"});
            EXPECT_NE(withoutColours(next.err).find("An interrupted run of kestrix-cli was undone"), std::string::npos)
                << next.err;
            EXPECT_EQ(next.status, 1) << next.err;
            EXPECT_EQ(HostSnapshot::differences(before, HostSnapshot()), "");
        } else {
            // Held off: the run finished and the host is as it says.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cliOutput();
            EXPECT_EQ(lastLine(cliOutput()), "Application was reconfigured successfully") << cliOutput();
            const CliRun back = runCli({"reconfigure", "--use-system-gui", "yes"});
            EXPECT_EQ(back.status, 0) << back.err;
        }
        expectTokenLogonHeld();
    }
}

} // namespace
} // namespace Kestrix
