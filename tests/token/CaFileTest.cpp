#include <gtest/gtest.h>

#include <openssl/err.h>

#include "Shell.h"
#include "TempDir.h"
#include "token/CaFile.h"
#include "utils/Files.h"

TEST(CaFile, LoadsOnlyPemCertificates)
{
    KestrixTest::TempDir dir;
    const auto cert = KestrixTest::shell(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -subj /CN=CA -days 1 2>/dev/null");
    ASSERT_EQ(cert.status, 0);
    Utils::writeFile(dir / "ca.pem", cert.output + cert.output);
    Utils::writeFile(dir / "junk.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    Utils::writeFile(dir / "empty.pem", "");

    EXPECT_TRUE(Kestrix::isValidCaFile((dir / "ca.pem").string()));
    EXPECT_FALSE(Kestrix::isValidCaFile((dir / "junk.pem").string()));
    EXPECT_FALSE(Kestrix::isValidCaFile((dir / "empty.pem").string()));
    EXPECT_FALSE(Kestrix::isValidCaFile((dir / "missing.pem").string()));
    EXPECT_EQ(ERR_peek_error(), 0u); // nothing left for the next caller
}
