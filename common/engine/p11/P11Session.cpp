// Engine sessions: creation over a caller's read/write serial session,
// references, and the session lock (own mutex or the caller's record).
#include "p11/P11Session.h"

#include "base/MakeNothrow.h"
#include "base/XtengErrors.h"

#include <memory>

namespace vdengine {

// Manages the life and the locking of engine sessions. A new session starts with one reference,
// up_ref adds one and free drops one; the last drop closes the PKCS#11 session if asked to and
// deletes the state. SessionRef ties those calls to an owner's lifetime. Locking is separate from
// counting: lock and unlock use the session's own mutex or the caller's callbacks, as fixed at
// creation, and a caller must hold a reference throughout.
SessionRef SessionRef::share(VD_ENG_P11_SESS* session)
{
    if (session == nullptr || !vd_eng_p11_sess_up_ref(session))
        return SessionRef();
    return SessionRef(session);
}

SessionRef& SessionRef::operator=(SessionRef&& other) noexcept
{
    // Without this check a self-move would drop the reference and then null the pointer.
    if (this != &other) {
        vd_eng_p11_sess_free(session_);
        session_ = other.session_;
        other.session_ = nullptr;
    }
    return *this;
}

} // namespace vdengine

extern "C" {

VD_ENG_P11_SESS* vd_eng_p11_sess_new(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                     int closeOnLastRelease, const VD_ENG_P11_LOCK* externalLock)
{
    // Both callbacks are required because lock and unlock call them without checking.
    if (functions == nullptr
        || (externalLock != nullptr && (externalLock->lock == nullptr || externalLock->unlock == nullptr))) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    std::unique_ptr<vd_eng_p11_sess_st> state = vdengine::makeNothrow<vd_eng_p11_sess_st>();
    if (state == nullptr)
        return nullptr;
    state->functions = functions;
    state->handle = session;
    state->closeOnLastRelease = closeOnLastRelease != 0;
    state->ownsLock = externalLock == nullptr;

    // Refusals free the state directly: the PKCS#11 session stays open
    // whatever the close flag says.
    CK_SESSION_INFO info{};
    if (!vd_eng_p11_sess_get_session_info(state.get(), &info))
        return nullptr;
    constexpr CK_FLAGS kRequired = CKF_RW_SESSION | CKF_SERIAL_SESSION;
    // Both flags must be set: a read-only serial session has 4 out of the required 6 and is
    // refused.
    if ((info.flags & kRequired) != kRequired)
        return nullptr;
    if (externalLock != nullptr) {
        // The record is copied, but its callbacks and arg must stay valid as long as the session.
        state->externalLock = *externalLock;
    } else {
        state->ownLock = vdengine::vd_eng_mtx_init();
        if (state->ownLock.empty())
            return nullptr;
    }
    return state.release(); // the caller's reference
}

void vd_eng_p11_sess_free(VD_ENG_P11_SESS* session)
{
    if (session == nullptr)
        return;
    // fetch_sub returns the count before the drop, so 1 marks the last holder. The acquire-release
    // order makes the other holders' writes visible before the delete.
    if (session->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (session->closeOnLastRelease && session->functions->C_CloseSession != nullptr)
        session->functions->C_CloseSession(session->handle);
    delete session; // the own mutex goes with the state
}

int vd_eng_p11_sess_up_ref(VD_ENG_P11_SESS* session)
{
    if (session == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Relaxed order is enough, as the caller's existing reference keeps the session alive.
    session->references.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

int vd_eng_p11_sess_lock(VD_ENG_P11_SESS* session)
{
    // The own mutex reports success as exactly 1, a callback as any nonzero value. Null fails here
    // with the same error.
    const bool locked = session != nullptr
        && (session->ownsLock ? session->ownLock.lock() == 1
                              : session->externalLock.lock(session->externalLock.arg) != 0);
    if (!locked) {
        XTENG_RAISE(xteng::mutex_lock_failed);
        return 0;
    }
    return 1;
}

int vd_eng_p11_sess_unlock(VD_ENG_P11_SESS* session)
{
    const bool unlocked = session != nullptr
        && (session->ownsLock ? session->ownLock.unlock() == 1
                              : session->externalLock.unlock(session->externalLock.arg) != 0);
    if (!unlocked) {
        XTENG_RAISE(xteng::mutex_unlock_failed);
        return 0;
    }
    return 1;
}

} // extern "C"
