/*
 * Writes and removes the nested PAM services that pam_kestrix opens by name. The two sssd services
 * are fixed texts; the local one is derived by localPasswdServiceFor from the first password stack
 * found on the host, so that it uses the same module and options.
 */
#include "PamConfigInjector.h"

#include <array>
#include <filesystem>

#include <boost/regex.hpp>

#include "PamServiceTexts.h"
#include "core/KestrixException.h"
#include "utils/Files.h"

namespace fs = std::filesystem;

namespace Kestrix::details {

namespace {

const char* const kSssCertService = "/etc/pam.d/kestrix-sss-cert";
const char* const kSssPasswdService = "/etc/pam.d/kestrix-sss-passwd";
const char* const kLocalPasswdService = "/etc/pam.d/kestrix-local-passwd";

// The host's password stack, most specific first.
const std::array<const char*, 3> kPasswordStackCandidates = {
    "/etc/pam.d/system-auth-local-only",
    "/etc/pam.d/common-password",
    "/etc/pam.d/system-auth",
};

} // namespace

// The first matching password line counts. From "password sufficient pam_unix.so sha512 shadow
// use_authtok" it takes pam_unix and " sha512 shadow "; the leading blank stays, because
// localPasswdService appends the options directly to the module name.
std::string localPasswdServiceFor(const std::string& passwordStack)
{
    // The greedy run makes group 1 the line's last password module.
    static const boost::regex passwordLine(R"(^password[^\n]+(pam_tcb|pam_unix).so([^\n]*)$)");
    // Options that hand over a password typed earlier: the nested service
    // asks on its own.
    static const boost::regex passOnOptions("(try_first_pass|nullok|use_first_pass|use_authtok)");
    boost::smatch match;
    if (!boost::regex_search(passwordStack, match, passwordLine)) {
        throw ConfigurationError("Couldn't find a password section with pam_tcb or pam_unix in pam configs");
    }
    const std::string options = boost::regex_replace(match.str(2), passOnOptions, "");
    const auto module = match.str(1) == "pam_tcb" ? LocalPasswordModule::Tcb : LocalPasswordModule::Unix;
    return localPasswdService(module, options);
}

void PamConfigInjector::runConfigure()
{
    Utils::writeFile(kSssPasswdService, sssPasswdService(), true);
    Utils::writeFile(kSssCertService, sssCertService(), true);
    for (const char* candidate : kPasswordStackCandidates) {
        // The first file that exists decides: if it has no usable password line, the error goes to
        // the caller and later candidates are not read.
        if (fs::exists(candidate)) {
            Utils::writeFile(kLocalPasswdService, localPasswdServiceFor(Utils::readFile(candidate)), true);
            return;
        }
    }
    throw ConfigurationError("Couldn't find the pam config with passwords");
}

void PamConfigInjector::runUnconfigure()
{
    for (const char* service : {kSssCertService, kSssPasswdService, kLocalPasswdService}) {
        // A service that is already gone is no error, so this also cleans up after a configure
        // that stopped halfway.
        fs::remove(service);
    }
}

} // namespace Kestrix::details
