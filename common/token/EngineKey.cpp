#include "token/EngineKey.h"

#include <memory>

#include "vd_engine_p11.h"

namespace Kestrix {

namespace {

struct EngineSessionRelease {
    void operator()(VD_ENG_P11_SESS* session) const noexcept { vd_eng_p11_sess_free(session); }
};

} // namespace

EVP_PKEY* makeEngineKey(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE privateKey,
                        CK_OBJECT_HANDLE publicKey)
{
    // The key takes a reference of its own; this one goes when we return.
    const std::unique_ptr<VD_ENG_P11_SESS, EngineSessionRelease> engineSession(
        vd_eng_p11_sess_new(functions, session, /*closeOnLastRelease=*/0, /*externalLock=*/nullptr));
    if (!engineSession) {
        return nullptr;
    }
    return vd_eng_new_p11_evp_pkey(engineSession.get(), privateKey, publicKey);
}

} // namespace Kestrix
