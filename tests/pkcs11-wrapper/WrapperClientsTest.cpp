// The wrapper at its real path as its clients load it: OpenSC's
// pkcs11-tool directly, and a p11-kit client through the module file,
// which offers the wrapper to p11_child alone, and sssd's own p11_child.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Shell.h"
#include "WrapperFixture.h"
#include "configurators/DomainConfigurator.h"
#include "core/Constants.h"

namespace KestrixTest {
namespace {

namespace fs = std::filesystem;

const fs::path kModuleFile = "/usr/share/p11-kit/modules/kestrix.module";

class WrapperClientsTest : public WrapperFixture {
protected:
    void SetUp() override
    {
        WrapperFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        insertHiddenAndSupportedTokens();
        fs::create_directories(fs::path(Kestrix::kPkcs11WrapperPath).parent_path());
        fs::copy_file(KESTRIX_WRAPPER_MODULE, Kestrix::kPkcs11WrapperPath, fs::copy_options::overwrite_existing);
    }

    void TearDown() override
    {
        if (insideSandbox()) {
            fs::remove(Kestrix::kPkcs11WrapperPath);
            fs::remove(kModuleFile);
        }
        WrapperFixture::TearDown();
    }

    // A program of the host that loads the wrapper. Under the sanitiser it
    // needs the runtime preloaded, the C++ one too since the host program
    // is C; its own leaks are not the wrapper's.
    static std::vector<std::string> hostProgram(std::vector<std::string> command)
    {
        if (const std::string preload = KESTRIX_HOST_PRELOAD; !preload.empty()) {
            command.insert(command.begin(),
                           {"env", "LD_PRELOAD=" + preload + ":libstdc++.so.6", "ASAN_OPTIONS=detect_leaks=0"});
        }
        return command;
    }

    // The module file as the domain configurator writes it.
    static void writeModuleFile() { Kestrix::writeP11KitModuleFile(); }

    // The wrapper's lines of the client's output, run under the name given.
    std::vector<std::string> wrapperSlotsSeenBy(const std::string& programName)
    {
        const fs::path program = state_.path() / programName;
        fs::create_symlink(KESTRIX_P11KIT_CLIENT, program);
        const ShellResult result = run({program.string()});
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<std::string> lines;
        std::istringstream output(result.output);
        for (std::string line; std::getline(output, line);) {
            if (line.starts_with(Kestrix::kPkcs11WrapperPath)) {
                lines.push_back(line);
            }
        }
        return lines;
    }
};

TEST_F(WrapperClientsTest, Pkcs11ToolListsTheChosenSlotOnly)
{
    const ShellResult result =
        run(hostProgram({"pkcs11-tool", "--module", Kestrix::kPkcs11WrapperPath, "--list-slots"}));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Slot 0 (0x1)"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("(0x0)"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Slot 1 "), std::string::npos) << result.output;
}

TEST_F(WrapperClientsTest, P11KitOffersTheWrapperToP11ChildOnly)
{
    writeModuleFile();

    const std::vector<std::string> chosenSlot{std::string(Kestrix::kPkcs11WrapperPath) + " 1"};
    EXPECT_EQ(wrapperSlotsSeenBy("p11_child"), chosenSlot);
    EXPECT_TRUE(wrapperSlotsSeenBy("other_client").empty());
}

// sssd's own p11_child in its pre-authentication mode: it lists the
// certificates of the tokens p11-kit offers it, here through the wrapper.
TEST_F(WrapperClientsTest, SssdP11ChildListsTheChosenTokensCertificateOnly)
{
    const fs::path p11Child = "/usr/libexec/sssd/p11_child";
    ASSERT_TRUE(fs::exists(p11Child)) << "sssd-common is missing";
    if (!std::string(KESTRIX_HOST_PRELOAD).empty()) {
        GTEST_SKIP() << "p11_child hangs at start with the sanitiser's runtime preloaded, with or without the wrapper";
    }
    writeModuleFile();
    const fs::path key = state_.path() / "key.pem";
    const fs::path pem = state_.path() / "cert.pem";
    const fs::path der = state_.path() / "cert.der";
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                   pem.string(), "-subj", "/CN=Wrapper Test", "-days", "30"})
                  .status,
              0);
    ASSERT_EQ(run({"openssl", "x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()}).status, 0);
    std::ifstream derFile(der, std::ios::binary);
    const std::vector<unsigned char> certificate{std::istreambuf_iterator<char>(derFile), {}};
    for (const auto& [token, label] : {std::pair{"other", "hidden"}, std::pair{"quill", "chosen"}}) {
        library(Vendor::belmo).updateToken(token, [&](TestToken::TokenState& state) {
            state.addObject({{CKA_CLASS, TestToken::Attr::ulong(CKO_CERTIFICATE)},
                             {CKA_CERTIFICATE_TYPE, TestToken::Attr::ulong(CKC_X_509)},
                             {CKA_TOKEN, TestToken::Attr::boolean(true)},
                             {CKA_ID, {0x01}},
                             {CKA_LABEL, TestToken::Attr::text(label)},
                             {CKA_VALUE, certificate}});
        });
    }

    const ShellResult result =
        run({p11Child.string(), "--pre", "--verify=no_ocsp", "--ca_db=" + pem.string(), "--logger=stderr"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("chosen"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(Kestrix::kPkcs11WrapperPath), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("hidden"), std::string::npos) << result.output;
}

} // namespace
} // namespace KestrixTest
