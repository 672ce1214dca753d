/*
 * Keeps the PIN and token identifier over the virtual prompts, which run only when a cache is
 * empty or a new PIN is wanted.
 */
#include "PamWrapper.h"

#include "PamWrapperImpl.h"

namespace Pam {

PamWrapper::~PamWrapper() = default;

Utils::SecureString PamWrapper::pin(bool oldPin)
{
    if (!cachedPin_) {
        cachedPin_ = promptPin(oldPin);
    }
    return *cachedPin_;
}

Utils::SecureString PamWrapper::newPin()
{
    // A prompt that throws leaves the earlier cached PIN untouched.
    cachedPin_ = promptNewPin();
    return *cachedPin_;
}

void PamWrapper::forgetPin()
{
    cachedPin_.reset();
    clearAuthTok();
}

std::string PamWrapper::tokenId()
{
    if (!cachedTokenId_) {
        cachedTokenId_ = promptTokenId();
    }
    return *cachedTokenId_;
}

void PamWrapper::clearCache() noexcept
{
    cachedTokenId_.reset();
    cachedPin_.reset();
}

std::shared_ptr<PamWrapper> makePamWrapper(pam_handle_t* handle)
{
    return std::make_shared<details::PamWrapperImpl>(handle);
}

} // namespace Pam
