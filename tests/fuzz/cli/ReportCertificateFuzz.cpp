// A certificate from a token as the report prints it (DER as the token
// holds it): whatever its names hold, the lines that reach the terminal
// carry no control character but their line feeds and tabs.
#include <openssl/x509.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "ConsolePrinter.h"
#include "FuzzCheck.h"
#include "commands/utils/CertificateText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const unsigned char* at = data;
    X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(size));
    if (certificate == nullptr) {
        return 0;
    }
    std::ostringstream out;
    std::ostringstream err;
    try {
        Kestrix::ConsolePrinter printer(out, err);
        Kestrix::printCertificateLines(printer, certificate);
    } catch (const std::exception&) {
        // A name or a time the report cannot read: the caller's error line.
    }
    X509_free(certificate);
    const std::string shown = out.str() + err.str();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        check(byte >= 0x20 || byte == '\n' || byte == '\t');
        check(byte != 0x7f);
        check(!(byte == 0xc2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) >= 0x80
                && static_cast<unsigned char>(shown[i + 1]) <= 0x9f));
    }
    return 0;
}
