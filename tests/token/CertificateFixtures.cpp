/*
 * Builds test certificates in two ways: as files written by the openssl command into a temporary
 * directory, and as X509 objects signed in memory. The first call of instance() runs all the
 * commands, and later ones read what earlier ones wrote, so their order matters.
 * certificateValidBetween() signs with a key it takes from p256Key() once.
 */
#include "CertificateFixtures.h"

#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>

#include <openssl/ec.h>
#include <openssl/evp.h>

#include "Shell.h"
#include "utils/Files.h"

namespace KestrixTest {

const CertificateFiles& CertificateFiles::instance()
{
    // Made on the first call, so a program that never asks for the files runs no command.
    static const CertificateFiles files;
    return files;
}

CertificateFiles::CertificateFiles()
{
    const std::string dir = directory_.path().string();
    const auto in = [&dir](const std::string& name) { return shellQuoted(dir + "/" + name); };
    std::string bundle;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "ca" + std::to_string(i);
        setUpShell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj /CN=CA"
                   + std::to_string(i) + "/C=RU -keyout " + in(name + ".key") + " -out " + in(name + ".pem"));
        // The bundle takes the text untrimmed: its final line break keeps the next BEGIN line on a
        // line of its own. Only the copy kept for comparison is trimmed.
        const std::string pem = Utils::readFile(dir + "/" + name + ".pem");
        caPems_.push_back(boost::algorithm::trim_copy(pem));
        bundle += pem;
    }
    Utils::writeFile(dir + "/bundle.pem", bundle);
    setUpShell("openssl x509 -in " + in("ca1.pem") + " -outform DER -out " + in("ca1.der"));
    // Signed with the key of ca1, which the loop above has already written.
    setUpShell("openssl req -new -key " + in("ca1.key") + " -subj /CN=Request/C=RU -out " + in("request.pem"));
    setUpShell("openssl req -in " + in("request.pem") + " -outform DER -out " + in("request.der"));
    setUpShell("openssl crl2pkcs7 -nocrl -certfile " + in("bundle.pem") + " -out " + in("bundle.p7b"));
    setUpShell("openssl crl2pkcs7 -nocrl -certfile " + in("bundle.pem") + " -outform DER -out " + in("bundle.p7b.der"));
}

std::string CertificateFiles::write(const std::string& name, const std::string& content) const
{
    return directory_.write(name, content).string();
}

Kestrix::EvpPkeyOwner p256Key()
{
    // The owner frees the context on each way out, the failing ones included.
    const Kestrix::OpensslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1) <= 0
        || EVP_PKEY_keygen(context.get(), &key) <= 0) {
        return nullptr;
    }
    return Kestrix::EvpPkeyOwner(key);
}

Kestrix::X509Owner certificateValidBetween(std::time_t notBefore, std::time_t notAfter)
{
    // One key serves every certificate, which spares a key generation per call. If it could not be
    // made it stays null, and each call ends in the exception below.
    static const Kestrix::EvpPkeyOwner key = p256Key();
    Kestrix::X509Owner certificate(X509_new());
    // This name belongs to the certificate, so the entry added through it changes the subject in
    // place, and it must not be freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    // Each time is set with offset 0 from the given moment; a null pointer there would mean the
    // current time. The subject is filled before it is copied as the issuer, and the signature
    // comes last because it covers all the other fields.
    if (!key || X509_time_adj(X509_getm_notBefore(certificate.get()), 0, &notBefore) == nullptr
        || X509_time_adj(X509_getm_notAfter(certificate.get()), 0, &notAfter) == nullptr
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Validity"),
                                      -1, -1, 0)
               != 1
        || X509_set_issuer_name(certificate.get(), name) != 1 || X509_set_pubkey(certificate.get(), key.get()) != 1
        || X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        throw std::runtime_error("cannot build the certificate");
    }
    return certificate;
}

} // namespace KestrixTest
