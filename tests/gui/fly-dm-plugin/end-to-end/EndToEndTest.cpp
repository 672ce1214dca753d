// The greeter end to end under Xvfb: the stand-in display manager's host
// program loads the built plug-in and runs the real PAM conversation under
// pam_wrapper; the keys and clicks come through XTEST (xdotool) and the
// screen is read back with ImageMagick's import, for a person to look at.
// Passwords go to pam_matrix; the token logon goes through the real
// pam_kestrix with the test token module and the host records of the PAM
// module's tests.
#include "AuthenticationFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Program.h"
#include "Shell.h"
#include "XvfbServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScreenshots = fs::path(KESTRIX_BUILD_DIR) / "tests/gui/greeter-end-to-end";

constexpr const char* kMatrixService = "greeter-matrix";
// Where the one token's variant stands, below the password variant (the
// host's settings offer no one-time password), when
// the greeter fills the 1600x1200 screen.
constexpr const char* kTokenVariantPosition = "595 575";

void writeMatrixService()
{
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    const PamServices& services = PamServices::services();
    services.write("passdb", "alice:secret:" + std::string(kMatrixService) + "\n");
    const std::string matrix = PamServices::matrix() + " passdb=" + (services.directory() / "passdb").string();
    services.add(kMatrixService, "auth required " + PamServices::systemModule("pam_succeed_if.so") +
                                     " quiet user != root\nauth required " + matrix + "\naccount required " +
                                     PamServices::systemModule("pam_permit.so") + "\n");
}

// Runs an X client (without pam_wrapper); its standard output.
std::string x11(const std::string& command)
{
    const KestrixTest::ShellResult result = KestrixTest::shell("env -u LD_PRELOAD " + command + " 2>&1");
    if (result.status != 0) {
        ADD_FAILURE() << command << ": " << result.output;
    }
    return result.output;
}

// The host with the plug-in, its standard output in a file.
class GreeterHostRun {
public:
    GreeterHostRun(const std::vector<std::string>& options, const fs::path& output) : output_(output)
    {
        std::string command = "exec \"$0\"";
        for (std::size_t index = 0; index < options.size(); ++index) {
            command += " \"$" + std::to_string(index + 1) + "\"";
        }
        command += " " + KestrixTest::shellQuoted(KESTRIX_GREETER_PLUGIN) + " >" +
                   KestrixTest::shellQuoted(output.string());
        std::vector<std::string> argv{"sh", "-c", command, KESTRIX_GREETER_HOST};
        argv.insert(argv.end(), options.begin(), options.end());
        program_.emplace(argv);
    }

    std::string output() const
    {
        std::ifstream in(output_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool printed(const std::string& line, std::chrono::milliseconds limit = 30s)
    {
        return KestrixTest::eventually(
            [&] { return output().find(line + "\n") != std::string::npos || !program_->running(); }, limit) &&
               output().find(line + "\n") != std::string::npos;
    }
    std::size_t count(const std::string& line) const
    {
        const std::string text = output();
        std::size_t found = 0;
        for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
            ++found;
        }
        return found;
    }
    KestrixTest::Program& program() { return *program_; }

private:
    fs::path output_;
    std::optional<KestrixTest::Program> program_;
};

class GreeterEndToEnd : public AuthTest::Authentication {
protected:
    static void SetUpTestSuite()
    {
        writeMatrixService();
        Authentication::SetUpTestSuite();
        xvfb_ = new KestrixTest::XvfbServer;
        fs::create_directories(kScreenshots);
    }
    static void TearDownTestSuite()
    {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    // The host's window over the whole screen, with the input focus.
    std::string showHost(GreeterHostRun& host)
    {
        std::string window;
        KestrixTest::eventually(
            [&] {
                window = x11("xdotool search --onlyvisible --pid " + std::to_string(host.program().pid()) +
                             " 2>/dev/null | head -n 1 || true");
                return !window.empty() || !host.program().running();
            },
            30s);
        while (!window.empty() && (window.back() == '\n')) {
            window.pop_back();
        }
        if (!window.empty()) {
            x11("xdotool windowmove " + window + " 0 0 windowsize " + window + " 1600 1200");
            x11("xdotool windowfocus --sync " + window);
            std::this_thread::sleep_for(700ms);
        }
        return window;
    }
    static void keys(const std::string& arguments) { x11("xdotool " + arguments); }
    static fs::path screenshot(const std::string& name)
    {
        const fs::path file = kScreenshots / (name + ".png");
        x11("import -display \"$DISPLAY\" -window root " + KestrixTest::shellQuoted(file.string()));
        return file;
    }

    KestrixTest::TempDir runDir_;
    static KestrixTest::XvfbServer* xvfb_;
};

KestrixTest::XvfbServer* GreeterEndToEnd::xvfb_ = nullptr;

TEST_F(GreeterEndToEnd, ATypedPasswordLogsOnAndAWrongOneShowsItsError)
{
    GreeterHostRun host({"--user", "alice", "--pam-service", kMatrixService}, runDir_.path() / "host.out");
    ASSERT_FALSE(showHost(host).empty()) << host.program().errors();
    EXPECT_TRUE(fs::exists(screenshot("password-start")));

    keys("type --delay 30 alice");
    keys("key Tab");
    keys("type --delay 30 Secret");
    keys("key Return");
    ASSERT_TRUE(host.printed("outcome: failed")) << host.output() << host.program().errors();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(fs::exists(screenshot("password-wrong")));

    keys("type --delay 30 secret");
    keys("key Return");
    ASSERT_TRUE(host.printed("outcome: success")) << host.output() << host.program().errors();
    EXPECT_EQ(host.count("outcome: success"), 1u);
}

TEST_F(GreeterEndToEnd, ATokenLogonWithThePinThroughTheModule)
{
    AuthTest::registerAccount(AuthTest::kCertOnly);
    GreeterHostRun host({"--user", AuthTest::kUser, "--pam-service", "fly-dm"}, runDir_.path() / "host.out");
    ASSERT_FALSE(showHost(host).empty()) << host.program().errors();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fs::exists(screenshot("token-start")));

    // The token's variant below the password variant in the left column.
    keys(std::string("mousemove ") + kTokenVariantPosition + " click 1");
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(fs::exists(screenshot("token-form")));
    keys(std::string("type --delay 30 ") + AuthTest::kPin);
    keys("key Return");
    ASSERT_TRUE(host.printed("outcome: success", 60s)) << host.output() << host.program().errors();
    EXPECT_TRUE(fs::exists(screenshot("token-done")));
    const auto info = loginInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, AuthTest::kLoginInfo);
}

} // namespace
