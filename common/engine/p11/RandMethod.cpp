#include "p11/RandMethod.h"

#include "base/EngineMutex.h"
#include "p11/P11Dealers.h"
#include "base/XtengErrors.h"

#include <openssl/crypto.h>

#include <sys/random.h>

#include <cerrno>
#include <memory>

namespace vdengine {

namespace {

EngineMutex randomMutex;
// Owned; freed by vd_eng_rand_stop or replaced, never by a destructor at
// exit, when the token's module may be gone.
RandomSource* session = nullptr;

// The kernel's generator, in pieces as getrandom hands them out.
bool systemRandom(unsigned char* buffer, size_t length)
{
    while (length > 0) {
        const ssize_t got = ::getrandom(buffer, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buffer += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

// The token's bytes XOR the system's: a token that repeats itself, or one
// whose generator an attacker knows, decides nothing alone, and neither
// does the host. The token is still asked, and its failure is the request's.
int mixedBytes(RandomSource& source, unsigned char* buffer, size_t length)
{
    if (source.random(buffer, length) != 1)
        return 0;
    unsigned char mask[256];
    for (size_t done = 0; done < length;) {
        const size_t piece = length - done < sizeof mask ? length - done : sizeof mask;
        if (!systemRandom(mask, piece)) {
            OPENSSL_cleanse(mask, sizeof mask);
            OPENSSL_cleanse(buffer, length);
            XTENG_RAISE(xteng::rng_error);
            return 0;
        }
        for (size_t i = 0; i < piece; ++i)
            buffer[done + i] ^= mask[i];
        done += piece;
    }
    OPENSSL_cleanse(mask, sizeof mask);
    return 1;
}

int randBytes(unsigned char* buffer, int count)
{
    if (!randomMutex.lock())
        return 0;
    if (session == nullptr) {
        XTENG_RAISE(xteng::session_not_set);
        randomMutex.unlock();
        return 0;
    }
    if (count < 0 || mixedBytes(*session, buffer, static_cast<size_t>(count)) != 1) {
        randomMutex.unlock();
        return 0;
    }
    return randomMutex.unlock();
}

const RAND_METHOD method{nullptr, randBytes, nullptr, nullptr, nullptr, nullptr};

} // namespace

int vd_eng_rand_start()
{
    randomMutex = vd_eng_mtx_init();
    return randomMutex.empty() ? 0 : 1;
}

int vd_eng_rand_stop()
{
    delete session;
    session = nullptr;
    randomMutex.release();
    return 1;
}

int vd_eng_rand_set_source(std::unique_ptr<RandomSource> source)
{
    if (!randomMutex.lock())
        return 0;
    delete session;
    session = source.release();
    return randomMutex.unlock();
}

int vd_eng_rand_set_session(VD_ENG_P11_SESS* sessionToUse)
{
    if (!randomMutex.lock())
        return 0;
    std::unique_ptr<GostDealer> dealer = GostDealer::create(sessionToUse);
    if (dealer == nullptr) {
        randomMutex.unlock();
        return 0;
    }
    vd_eng_p11_sess_free(sessionToUse);
    delete session;
    session = dealer.release();
    return randomMutex.unlock();
}

const RAND_METHOD* vd_eng_rand_method()
{
    return &method;
}

} // namespace vdengine
