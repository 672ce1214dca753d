// Destroys a token's old objects once their replacement is in place: when
// the scope ends normally, never while an exception leaves it.
#pragma once

#include <vector>

#include "pkcs11/Object.h"
#include "pkcs11/Session.h"

namespace Kestrix::details {

class DestroyObjectsOnSuccess {
public:
    DestroyObjectsOnSuccess(vondrel::pkcs11::Session& session, std::vector<vondrel::pkcs11::Object> objects);
    // Destroys the objects in order; the first failure is written to the
    // standard error stream and the objects from there on stay.
    ~DestroyObjectsOnSuccess();

    DestroyObjectsOnSuccess(const DestroyObjectsOnSuccess&) = delete;
    DestroyObjectsOnSuccess& operator=(const DestroyObjectsOnSuccess&) = delete;

private:
    vondrel::pkcs11::Session& session_;
    std::vector<vondrel::pkcs11::Object> objects_;
    int exceptionsInFlight_;
};

} // namespace Kestrix::details
