// The CA bundle check on any file content, as the administrator hands the
// configure command a file: the file is read from a memory file through
// its /proc path, as the check reads any path. The verdict is that of
// OpenSSL's own reading of the file (at least one certificate or CRL), and
// no error is left on the thread's queue.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <string>

#include "token/CaFile.h"
#include "InputFile.h"

namespace {

// Read through a file BIO: OpenSSL's memory BIO reads a line holding a NUL
// byte differently, and the check reads a file.
bool holdsCertificateOrCrl(const std::string& path)
{
    const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new_file(path.c_str(), "r"), &BIO_free);
    check(text != nullptr);
    const auto freeInfos = [](STACK_OF(X509_INFO)* infos) { sk_X509_INFO_pop_free(infos, X509_INFO_free); };
    const std::unique_ptr<STACK_OF(X509_INFO), decltype(freeInfos)> infos(
        PEM_X509_INFO_read_bio(text.get(), nullptr, nullptr, const_cast<char*>("")), freeInfos);
    ERR_clear_error();
    if (!infos) {
        return false;
    }
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        if (info->x509 != nullptr || info->crl != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20) {
        return 0;
    }
    static InputFile file("ca-bundle");
    const std::string path = file.hold(data, size);

    const bool valid = Kestrix::isValidCaFile(path);
    check(ERR_peek_error() == 0);
    check(valid == holdsCertificateOrCrl(path));
    return 0;
}
