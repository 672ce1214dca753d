// The nested stack of a local strong-password account: the host's own
// password module, given the strong password kept on the token.
#pragma once

#include <memory>

#include "PamService.h"

namespace Pam {

class PamUnixWrapper : public PamService {
public:
    PamUnixWrapper(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc);

    // The host module's refusal arrives as Pam::PamCodeException with the
    // nested return code.
    void authenticate() override;
};

std::unique_ptr<PamService> makeUnixService(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc);

} // namespace Pam
