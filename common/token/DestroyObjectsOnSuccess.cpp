#include "token/DestroyObjectsOnSuccess.h"

#include <exception>

#include "utils/ScopeGuard.h"

namespace Kestrix::details {

DestroyObjectsOnSuccess::DestroyObjectsOnSuccess(vondrel::pkcs11::Session& session,
                                                 std::vector<vondrel::pkcs11::Object> objects)
    : session_(session), objects_(std::move(objects)), exceptionsInFlight_(std::uncaught_exceptions())
{
}

DestroyObjectsOnSuccess::~DestroyObjectsOnSuccess()
{
    // More exceptions in flight than when armed: the replacement failed,
    // and the old objects are all the token has.
    if (std::uncaught_exceptions() != exceptionsInFlight_) {
        return;
    }
    try {
        for (const vondrel::pkcs11::Object& object : objects_) {
            session_.destroyObject(object.getHandle());
        }
    } catch (...) {
        Utils::reportCleanupFailure();
    }
}

} // namespace Kestrix::details
