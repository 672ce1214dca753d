/*
 * Reads certificates from disk by trying decoders in turn. readCertificateFile tries a PEM
 * certificate, then a PEM request, then passes the path to readDerCertificateFile, which tries a
 * DER certificate and then a DER request. A request is looked for only after the certificate
 * attempt fails, and finding one ends in an error that names the file.
 */
#include "token/CertificateFiles.h"

#include <fstream>
#include <iterator>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "core/Format.h"
#include "core/KestrixException.h"
#include "token/Certificate.h"
#include "utils/ScopeGuard.h"

namespace Kestrix {

namespace {

[[noreturn]] void refuseRequest(const std::string& path)
{
    throw OpensslError(
        format("Incorrect file provided: %1% is a certificate request. Please provide a valid certificate", path));
}

// Reading stops at the first failing read, whose reasons would otherwise be
// blamed on the thread's next OpenSSL caller.
auto clearErrorsOnExit()
{
    // The caller must keep the guard in a named variable; a discarded one would clear the queue at
    // once, before the reads.
    return Utils::ScopeGuard([] { ERR_clear_error(); });
}

} // namespace

std::vector<X509Owner> readCertificates(const std::string& path)
{
    ERR_clear_error();
    const auto clearErrors = clearErrorsOnExit();
    std::vector<X509Owner> certificates;
    const BioOwner file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        return certificates;
    }
    // The end of the file and a damaged block both yield null, so the caller cannot tell a
    // complete list from one cut short.
    while (X509Owner certificate{PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)}) {
        certificates.push_back(std::move(certificate));
    }
    return certificates;
}

X509Owner readDerCertificateFile(const std::string& path)
{
    const auto clearErrors = clearErrorsOnExit();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw OpensslError(format("Failed to open file: \"%1%\"", path));
    }
    const std::vector<unsigned char> content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const long size = static_cast<long>(content.size());

    const unsigned char* next = content.data();
    X509Owner certificate(d2i_X509(nullptr, &next, size));
    if (certificate) {
        return certificate;
    }
    // The request decoder must start at the first byte again, wherever the first attempt left the
    // pointer.
    next = content.data();
    if (const X509ReqOwner request{d2i_X509_REQ(nullptr, &next, size)}) {
        refuseRequest(path);
    }
    return nullptr;
}

std::string readCertificateFile(const std::string& path)
{
    const auto clearErrors = clearErrorsOnExit();
    {
        const BioOwner file(BIO_new_file(path.c_str(), "r"));
        if (!file) {
            throw OpensslError(format("Failed to read file: \"%1%\"", path));
        }
        if (const X509Owner certificate{PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)}) {
            return x509ToPem(certificate.get());
        }
    }
    {
        // The first read has used up its BIO, so the file is opened again from the start. If that
        // fails, the DER step below still tries the path.
        const BioOwner file(BIO_new_file(path.c_str(), "r"));
        if (file) {
            if (const X509ReqOwner request{PEM_read_bio_X509_REQ(file.get(), nullptr, nullptr, nullptr)}) {
                refuseRequest(path);
            }
        }
    }
    const X509Owner certificate = readDerCertificateFile(path);
    if (!certificate) {
        throw OpensslError("Unable to convert the specified certificate");
    }
    return x509ToPem(certificate.get());
}

} // namespace Kestrix
