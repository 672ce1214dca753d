// The openssl command with the engine's shared object loaded: digests, MACs
// and ciphers give the published bytes. (The mac command takes no engine:
// it reaches only providers' MACs.)
#include "EngineTestSupport.h"
#include "GostTestSupport.h"
#include "Shell.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace enginetest {
namespace {

using KestrixTest::shell;
using KestrixTest::TempDir;

// The build directory is fixed at compile time, so the engine must have been built there before
// these cases run.
const std::string kEngine = std::string(KESTRIX_BUILD_DIR) + "/common/engine/vdengine.so";

// A sanitised engine needs its runtimes loaded ahead of the command.
std::string openssl()
{
    // A preload list that is empty or just spaces counts as none, which gives the plain command.
    const std::string preload = VDENGINE_OPENSSL_PRELOAD;
    if (preload.find_first_not_of(' ') == std::string::npos)
        return "openssl";
    // Leak detection is off because a leak report at exit would change the command's status, and
    // run() demands 0.
    return "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 openssl";
}

class OpensslCommand : public ::testing::Test {
protected:
    // Writes the bytes under the case's own directory and returns the path for the command line.
    // The string is built from a range, so zero bytes are kept.
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = (directory_.path() / name).string();
        writeFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }

    // The command's standard output as bytes; it must succeed.
    Bytes run(const std::string& command, const std::string& arguments)
    {
        // Messages on standard error are dropped so that they cannot mix with the binary result.
        const auto result = shell(openssl() + " " + command + " -engine " + kEngine + " " + arguments + " 2>/dev/null");
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a
        // failure the caller still compares whatever output there was.
        EXPECT_EQ(result.status, 0) << command << " " << arguments;
        return Bytes(result.output.begin(), result.output.end());
    }

    TempDir directory_;
};

TEST_F(OpensslCommand, DgstGivesThePublishedDigests)
{
    for (const auto& [file, section, name] :
         {std::tuple{"streebog.txt", "streebog-256", "md_gost12_256"},
          std::tuple{"streebog.txt", "streebog-512", "md_gost12_512"},
          std::tuple{"gostr3411_94.txt", "gostr3411-94-cryptopro", "md_gost94"}}) {
        const auto vectors = gosttest::loadVectors(file, section);
        // The first example of each section is enough here: the case checks that the command
        // reaches the engine's digest by name.
        const gosttest::Vector& vector = vectors.front();
        const std::string message = write("message", vector.message());
        // The name becomes an option, as in -md_gost12_256, and -binary gives raw bytes. Both
        // sides are compared as hex to keep a failure readable.
        EXPECT_EQ(toHex(run("dgst", std::string("-binary -") + name + " " + message)), toHex(vector.bytes("digest")))
            << name;
    }
}

TEST_F(OpensslCommand, DgstWithAMacKeyGivesTheOmacOfTheExamples)
{
    for (const gosttest::Vector& vector : gosttest::loadVectors("macs.txt", "omac")) {
        // For kuznyechik this gives kuznyechik-mac, which the command needs twice: as the MAC key
        // type after -mac and as the digest option.
        const std::string name = vector.text("cipher") + "-mac";
        const std::string message = write("message", vector.message());
        const Bytes mac = run("dgst", "-binary -mac " + name + " -macopt hexkey:" + toHex(vector.bytes("key")) + " -"
                              + name + " " + message);
        // The whole MAC: the examples show its leading bytes.
        const Bytes published = vector.bytes("mac");
        // An ASSERT, because the line below cuts a prefix out of mac and would run past the end of
        // a shorter result. The full length is one cipher block, 16 bytes for Kuznyechik and 8 for
        // Magma.
        ASSERT_EQ(mac.size(), name == "kuznyechik-mac" ? 16u : 8u);
        EXPECT_EQ(toHex(Bytes(mac.begin(), mac.begin() + static_cast<long>(published.size()))), toHex(published));
    }
}

TEST_F(OpensslCommand, EncGivesThePublishedCiphertexts)
{
    for (const char* section : {"kuznyechik", "magma"}) {
        for (const gosttest::Vector& vector : gosttest::loadVectors("modes.txt", section)) {
            // The file also serves modes that are not tried through the command; those are
            // skipped.
            const std::string mode = vector.text("mode");
            if (mode != "ecb" && mode != "ctr")
                continue;
            const std::string cipher = std::string(section) + "-" + mode;
            const std::string key = " -K " + toHex(vector.bytes("key"));
            // An example without an IV leaves the option out altogether.
            const std::string iv = vector.has("iv") ? " -iv " + toHex(vector.bytes("iv")) : "";
            const std::string plain = write("plain", vector.bytes("plaintext"));
            // Without -nopad the command would add a padding block in ECB, and the result would be
            // longer than the published one.
            const Bytes sealed = run("enc", "-nopad -" + cipher + key + iv + " -in " + plain);
            EXPECT_EQ(toHex(sealed), toHex(vector.bytes("ciphertext"))) << cipher;
            // Decryption starts from the command's own output, so the two calls also form a round
            // trip.
            const std::string text = write("sealed", sealed);
            EXPECT_EQ(toHex(run("enc", "-d -nopad -" + cipher + key + iv + " -in " + text)),
                      toHex(vector.bytes("plaintext")))
                << cipher;
        }
    }
}

TEST_F(OpensslCommand, EncTakesTheGost89Aliases)
{
    const auto vectors = gosttest::loadVectors("block_ciphers.txt", "gost89-z");
    const gosttest::Vector& vector = vectors.front();
    const std::string plain = write("plain", vector.bytes("plaintext"));
    // The alias names the parameter set and the mode in one word, and must lead to the same cipher
    // as the gost89-z example. ECB takes no IV.
    EXPECT_EQ(toHex(run("enc", "-nopad -gost28147-paramset_z-ecb -K " + toHex(vector.bytes("key")) + " -in " + plain)),
              toHex(vector.bytes("ciphertext")));
}

} // namespace
} // namespace enginetest
