#include "token/CaFile.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

namespace Kestrix {

bool isValidCaFile(const std::string& path) noexcept
{
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    if (!store) {
        return false;
    }
    const bool loaded = X509_STORE_load_file(store.get(), path.c_str()) == 1;
    // A failed load leaves reasons on the thread's error queue that would
    // be blamed on the next OpenSSL caller.
    ERR_clear_error();
    return loaded;
}

} // namespace Kestrix
