// The engine's shared object in the openssl command, loaded and set up by
// an OpenSSL configuration file with its control commands: pkeyutl signs
// with RSA and EC keys on SoftHSM2 named by "pkcs11:" URIs, the PIN taken
// from the URI, from a PIN file and from the terminal prompt; stock
// openssl verifies the signatures with the public keys alone.
#include "EngineTestSupport.h"
#include "Shell.h"
#include "StandaloneTestSupport.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace enginetest {
namespace {

using KestrixTest::shell;

const std::string kEngine = std::string(KESTRIX_BUILD_DIR) + "/common/engine/vdengine.so";
constexpr const char* kPin = "1234";

// A sanitised engine needs its runtimes loaded ahead of the command.
std::string openssl()
{
    const std::string preload = VDENGINE_OPENSSL_PRELOAD;
    if (preload.find_first_not_of(' ') == std::string::npos)
        return "openssl";
    return "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 openssl";
}

// Runs the command on a new terminal, answers the first prompt that ends
// with `prompt` with the answer and a line feed, and gives everything the
// terminal showed and the exit status.
struct TerminalRun {
    int status = -1;
    std::string shown;
};

TerminalRun runOnTerminal(const std::string& command, const std::string& prompt, const std::string& answer)
{
    TerminalRun run;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return run;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{terminal, POLLIN, 0};
        if (poll(&readable, 1, 1000) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got <= 0)
            break; // the command has ended
        run.shown.append(buffer, static_cast<size_t>(got));
        if (!answered && run.shown.find(prompt) != std::string::npos) {
            const std::string line = answer + "\n";
            answered = write(terminal, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        }
    }
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class StandaloneOpensslCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        softHsm_ = std::make_unique<SoftHsm>();
        softHsm_->addToken("My Token", kPin);
        softHsm_->generateKeyPair("My Token", kPin, "rsa:2048", "01", "rsa key");
        softHsm_->generateKeyPair("My Token", kPin, "EC:prime256v1", "02", "ec key");
        const auto& directory = softHsm_->directory().path();
        writeFile((directory / "rsa.pem").string(), softHsm_->publicKeyPem("My Token", "01"));
        writeFile((directory / "ec.pem").string(), softHsm_->publicKeyPem("My Token", "02"));
        writeFile((directory / "digest").string(), std::string(32, 'd'));
        // The engine's section names the shared object and runs the
        // control commands in order; OpenSSL then initialises the engine.
        writeFile((directory / "openssl.cnf").string(),
                  "openssl_conf = openssl_init\n"
                  "[openssl_init]\n"
                  "engines = engine_section\n"
                  "[engine_section]\n"
                  "vdengine = vdengine_section\n"
                  "[vdengine_section]\n"
                  "engine_id = vdengine\n"
                  "dynamic_path = "
                      + kEngine
                      + "\n"
                        "pkcs11_path = "
                      + kSoftHsmModule
                      + "\n"
                        "enable_rand = no\n"
                        "rand_token = pkcs11:token=My%20Token\n");
    }
    static void TearDownTestSuite() { softHsm_.reset(); }

    static std::string path(const std::string& name) { return (softHsm_->directory().path() / name).string(); }

    // The pkeyutl command that signs the digest with the key into `signature`.
    static std::string signCommand(const std::string& uri, const std::string& signature, const std::string& options)
    {
        return "OPENSSL_CONF=" + path("openssl.cnf") + " " + openssl() + " pkeyutl -sign -engine vdengine"
               + " -keyform engine -inkey '" + uri + "' -in " + path("digest") + " -out " + signature + " "
               + options;
    }

    static bool verifies(const std::string& publicKey, const std::string& signature, const std::string& options)
    {
        const auto result = shell("openssl pkeyutl -verify -pubin -inkey " + path(publicKey) + " -in "
                                  + path("digest") + " -sigfile " + signature + " " + options + " 2>&1");
        return result.status == 0 && result.output.find("Signature Verified Successfully") != std::string::npos;
    }

    static inline std::unique_ptr<SoftHsm> softHsm_;
};

TEST_F(StandaloneOpensslCommand, SignsWithThePinFromTheUri)
{
    const struct {
        const char* uri;
        const char* publicKey;
        const char* options;
    } keys[] = {{"pkcs11:token=My%20Token;object=rsa%20key?pin-value=1234", "rsa.pem", "-pkeyopt digest:sha256"},
                {"pkcs11:token=My%20Token;id=%02;type=private?pin-value=%31234", "ec.pem", ""}};
    for (const auto& key : keys) {
        const std::string signature = path(std::string(key.publicKey) + ".sig");
        const auto result = shell(signCommand(key.uri, signature, key.options) + " 2>&1");
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(verifies(key.publicKey, signature, key.options)) << key.uri;
    }
}

TEST_F(StandaloneOpensslCommand, SignsWithThePinFromAPinFile)
{
    writeFile(path("pin"), kPin);
    const std::string signature = path("file.sig");
    const auto result = shell(signCommand("pkcs11:token=My%20Token;object=rsa%20key?pin-source=file:" + path("pin"),
                                          signature, "-pkeyopt digest:sha256")
                              + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(verifies("rsa.pem", signature, "-pkeyopt digest:sha256"));
}

TEST_F(StandaloneOpensslCommand, SignsWithThePinTypedAtThePrompt)
{
    const std::string signature = path("prompt.sig");
    const TerminalRun run =
        runOnTerminal(signCommand("pkcs11:token=My%20Token;object=ec%20key", signature, ""), "Enter PKCS#11 token PIN: ", kPin);
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_NE(run.shown.find("Enter PKCS#11 token PIN: "), std::string::npos) << run.shown;
    EXPECT_TRUE(verifies("ec.pem", signature, ""));
}

TEST_F(StandaloneOpensslCommand, ThePromptTakesTheCommandsPassin)
{
    // The openssl command's UI answers the engine's prompt with -passin.
    const std::string signature = path("passin.sig");
    const auto result = shell(signCommand("pkcs11:token=My%20Token;object=ec%20key", signature,
                                          std::string("-passin pass:") + kPin)
                              + " 2>&1 </dev/null");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(verifies("ec.pem", signature, ""));
}

TEST_F(StandaloneOpensslCommand, AWrongPinFailsTheCommandWithTheTokensReason)
{
    const auto result =
        shell(signCommand("pkcs11:token=My%20Token;object=rsa%20key?pin-value=9999", path("wrong.sig"), "") + " 2>&1");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("pkcs11_pin_incorrect"), std::string::npos) << result.output;
}

} // namespace
} // namespace enginetest
