// The engine session behind VD_ENG_P11_SESS: a reference-counted wrapper of
// one PKCS#11 session with its lock, and the owners the engine's token
// objects and dealers hold it through.
#pragma once

#include "base/EngineMutex.h"
#include "base/OsslPtr.h"
#include "vd_engine_p11.h"

#include <atomic>
#include <utility>

struct vd_eng_p11_sess_st : vdengine::EngineAllocated {
    std::atomic<int> references{1};
    CK_FUNCTION_LIST_PTR functions = nullptr;
    CK_SESSION_HANDLE handle = 0;
    VD_ENG_P11_LOCK externalLock{};
    vdengine::EngineMutex ownLock;
    bool closeOnLastRelease = false;
    bool ownsLock = false;
};

namespace vdengine {

// One reference of an engine session, dropped when the owner goes.
class SessionRef {
public:
    SessionRef() = default;
    // Takes over a reference the caller already holds.
    static SessionRef adopt(VD_ENG_P11_SESS* session) { return SessionRef(session); }
    // Takes a new reference; empty when the session is null.
    static SessionRef share(VD_ENG_P11_SESS* session);

    SessionRef(const SessionRef&) = delete;
    SessionRef& operator=(const SessionRef&) = delete;
    SessionRef(SessionRef&& other) noexcept : session_(other.session_) { other.session_ = nullptr; }
    SessionRef& operator=(SessionRef&& other) noexcept;
    ~SessionRef() { vd_eng_p11_sess_free(session_); }

    VD_ENG_P11_SESS* get() const { return session_; }
    explicit operator bool() const { return session_ != nullptr; }

private:
    explicit SessionRef(VD_ENG_P11_SESS* session) : session_(session) {}

    VD_ENG_P11_SESS* session_ = nullptr;
};

// The session lock for one sequence of calls. unlock() gives the unlock's
// result; a lock still held when the guard goes is released then.
class SessionLock {
public:
    explicit SessionLock(VD_ENG_P11_SESS* session) : session_(session), locked_(vd_eng_p11_sess_lock(session) == 1) {}
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    ~SessionLock()
    {
        if (locked_)
            vd_eng_p11_sess_unlock(session_);
    }

    bool locked() const { return locked_; }
    int unlock()
    {
        if (!locked_)
            return 0;
        locked_ = false;
        return vd_eng_p11_sess_unlock(session_);
    }

private:
    VD_ENG_P11_SESS* session_;
    bool locked_;
};

} // namespace vdengine
