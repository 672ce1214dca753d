/*
 * Keeps the slot's token in step with the slot information: the constructor reads it once and
 * hands it to update, which creates, keeps or drops the Token under the mutex.
 */
#include "pkcs11/Slot.h"

namespace vondrel::pkcs11 {

Slot::Slot(const FunctionLists& functionLists, CK_SLOT_ID slotId, std::string libraryPath)
    : functionLists_(functionLists), slotId_(slotId), libraryPath_(std::move(libraryPath))
{
    CK_SLOT_INFO info{};
    functionLists_.getSlotInfo(slotId_, &info);
    update(info);
}

std::shared_ptr<Token> Slot::getToken() const
{
    std::lock_guard lock(tokenMutex_);
    return token_;
}

void Slot::update(const CK_SLOT_INFO& info)
{
    std::lock_guard lock(tokenMutex_);
    if ((info.flags & CKF_TOKEN_PRESENT) == 0) {
        if (token_) {
            // Others may still share this object, so it is marked before the slot lets go.
            token_->markAbsent();
        }
        token_.reset();
    } else if (!token_) {
        token_ = std::make_shared<Token>(functionLists_, slotId_, info, libraryPath_);
    }
}

} // namespace vondrel::pkcs11
