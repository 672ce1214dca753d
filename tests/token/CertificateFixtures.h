// Certificates for the certificate helpers' tests: files in each form the
// readers meet, made with the openssl command, and certificates built in
// the test with the validity period it chooses.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "token/OpensslOwners.h"

namespace KestrixTest {

// Made once per test program in a directory of their own:
//   ca1.pem .. ca3.pem  three self-signed CA certificates, each its own key
//   bundle.pem          the three in one file
//   ca1.der             the first in DER
//   request.pem/.der    a certificate request
//   bundle.p7b/.p7b.der the three as a PKCS#7 bundle, PEM and DER
class CertificateFiles {
public:
    static const CertificateFiles& instance();

    std::string path(const std::string& name) const { return (directory_ / name).string(); }
    // The openssl command's PEM text of CA certificate 0..2, trimmed.
    const std::string& caPem(std::size_t index) const { return caPems_.at(index); }
    // Writes a file of the test's own next to the others.
    std::string write(const std::string& name, const std::string& content) const;

private:
    CertificateFiles();

    TempDir directory_;
    std::vector<std::string> caPems_;
};

// A fresh P-256 key, made through the curve control, which OpenSSL's own
// EC methods and those of an engine made the default both take.
Kestrix::EvpPkeyOwner p256Key();

// A certificate of a P-256 key valid from notBefore to notAfter (seconds
// since the epoch), its subject "CN=Validity".
Kestrix::X509Owner certificateValidBetween(std::time_t notBefore, std::time_t notAfter);

// The clock's now, as OpenSSL reads it, handed to a computation that is
// repeated until the clock kept one second all through it: limits set to
// "now" are then exactly now for OpenSSL too.
template <typename Compute>
auto atOneInstant(Compute compute)
{
    for (;;) {
        const std::time_t now = std::time(nullptr);
        auto result = compute(now);
        if (std::time(nullptr) == now) {
            return result;
        }
    }
}

} // namespace KestrixTest
