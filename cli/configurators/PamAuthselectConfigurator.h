// authselect hosts: a vendor profile "kestrix" copied from the current
// profile without its smartcard parts and with pam_kestrix in its
// password-auth and system-auth, selected with the current features.
#pragma once

#include <string>

#include "PamConfigModifier.h"

namespace Kestrix::details {

class PamAuthselectConfigurator : public PamConfigModifier {
public:
    explicit PamAuthselectConfigurator(std::string program) : program_(std::move(program)) {}

    void runConfigure() override;
    // Selects the stored profile again, else a default one; failed runs are
    // reported on standard error. The vendor profile goes once another
    // profile is selected, and stays while the host still selects it.
    void runUnconfigure() override;

    // "select", the profile's words one by one, "--force"; true on success.
    bool selectProfile(const std::string& profile) const;

private:
    std::string storedProfile() const;
    // True also when the query fails: the selection is then unknown.
    bool kestrixProfileSelected() const;

    std::string program_;
};

// The smartcard edits of every vendor profile file, and for password-auth
// and system-auth the pam_kestrix lines; throws when an insertion finds
// nothing.
std::string editedProfileFile(const std::string& fileName, std::string text);

// Never throws: a failure is written to standard error.
void removeAuthselectVendorProfile() noexcept;

} // namespace Kestrix::details
