// The nested sssd stack of a domain account: certificate logon with the
// PIN, or password logon with the strong password kept on the token. Every
// failure leaves as Pam::PamSssException.
#pragma once

#include <memory>

#include "PamService.h"

namespace Pam {

class PamSssWrapper : public PamService {
public:
    // The service follows the token record's auth type. Throws
    // Pam::PamCodeException when the nested stack cannot start.
    PamSssWrapper(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc);

    void authenticate() override;
    void setcred() override;
    void openSession() override;
    void closeSession() override;
    int chauthtok(int flags) override;
    int acctMgmt() override;

private:
    void authenticateWith(const Utils::SecureString& secret, bool certificate);
};

} // namespace Pam
