// The readers of the files an administrator or a user hands over as
// certificates, on any file content: the CA file reader and the user's
// certificate file reader. Each gives PEM certificates that read back as
// themselves or one of its own errors, and leaves nothing on the thread's
// error queue.
#include <openssl/err.h>

#include <cstdint>
#include <set>
#include <string>

#include "core/KestrixException.h"
#include "token/CaFile.h"
#include "token/Certificate.h"
#include "token/CertificateFiles.h"
#include "InputFile.h"

namespace {

constexpr const char* kEnd = "-----END CERTIFICATE-----";

// Every block of the text is a certificate whose PEM text is the block,
// each block followed by a line feed when the text is a bundle.
void checkPemBlocks(const std::string& text, bool lineFeedAfterEach)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find(kEnd, at);
        check(end != std::string::npos);
        const std::size_t blockEnd = end + std::string(kEnd).size();
        const std::string block = text.substr(at, blockEnd - at);
        check(Kestrix::x509ToPem(Kestrix::pemToX509(block).get()) == block);
        at = blockEnd;
        if (lineFeedAfterEach) {
            check(at < text.size() && text[at] == '\n');
            ++at;
        }
    }
}

bool isBundle(const std::string& text)
{
    return !text.empty() && text.back() == '\n';
}

void checkError(const Kestrix::OpensslError& error, const std::set<std::string>& allowed)
{
    check(allowed.count(error.what()) == 1);
    check(error.userMessage().empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) {
        return 0;
    }
    static InputFile file("certificate-file");
    const std::string path = file.hold(data, size);
    const std::string request =
        "Incorrect file provided: " + path + " is a certificate request. Please provide a valid certificate";

    try {
        const std::string bundle = Kestrix::readCaCertificates(path);
        // A single DER certificate is the one block without a line feed.
        checkPemBlocks(bundle, isBundle(bundle));
    } catch (const Kestrix::OpensslError& error) {
        checkError(error, {request});
    }
    check(ERR_peek_error() == 0);

    try {
        checkPemBlocks(Kestrix::readCertificateFile(path), false);
    } catch (const Kestrix::OpensslError& error) {
        checkError(error, {request, "Unable to convert the specified certificate"});
    }
    check(ERR_peek_error() == 0);
    return 0;
}
