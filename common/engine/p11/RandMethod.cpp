#include "p11/RandMethod.h"

#include "base/EngineMutex.h"
#include "p11/P11Dealers.h"
#include "base/XtengErrors.h"

#include <memory>

namespace vdengine {

namespace {

EngineMutex randomMutex;
// Owned; freed by vd_eng_rand_stop or replaced, never by a destructor at
// exit, when the token's module may be gone.
RandomSource* session = nullptr;

int randBytes(unsigned char* buffer, int count)
{
    if (!randomMutex.lock())
        return 0;
    if (session == nullptr) {
        XTENG_RAISE(xteng::session_not_set);
        randomMutex.unlock();
        return 0;
    }
    if (count < 0 || session->random(buffer, static_cast<size_t>(count)) != 1) {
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
