// One slot of a loaded module. It lives as long as its Pkcs11; only the
// token it holds changes.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "pkcs11/Cryptoki.h"
#include "pkcs11/FunctionLists.h"
#include "pkcs11/Token.h"

namespace vondrel::pkcs11 {

class Slot {
public:
    // Reads the slot information and, with a token present, makes its Token.
    Slot(const FunctionLists& functionLists, CK_SLOT_ID slotId, std::string libraryPath);

    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    const FunctionLists& getFunctionLists() const noexcept { return functionLists_; }
    CK_SLOT_ID getId() const noexcept { return slotId_; }

    // Empty while no token is known to be inserted.
    std::shared_ptr<Token> getToken() const;

    // Applies fresh slot information: a removed token is marked absent and
    // dropped, a newly inserted one gets a new Token, a token still present
    // stays the same object.
    void update(const CK_SLOT_INFO& info);

private:
    const FunctionLists& functionLists_;
    const CK_SLOT_ID slotId_;
    const std::string libraryPath_;

    // Replaced by the slot-event thread while others read it.
    mutable std::mutex tokenMutex_;
    std::shared_ptr<Token> token_;
};

} // namespace vondrel::pkcs11
