// Debian's stack manager: enables the installation's profile "kestrix".
#pragma once

#include <string>

#include "PamConfigModifier.h"

namespace Kestrix::details {

class PamAuthUpdateConfigurator : public PamConfigModifier {
public:
    explicit PamAuthUpdateConfigurator(std::string program) : program_(std::move(program)) {}

    void runConfigure() override;
    // A failed removal is reported on standard error, not thrown.
    void runUnconfigure() override;

private:
    int runProgram(const char* action) const;

    std::string program_;
};

// The pwquality profile's text without use_authtok after any white space:
// the profile "kestrix" asks for the password itself.
std::string withoutUseAuthtok(const std::string& pwqualityProfile);

} // namespace Kestrix::details
