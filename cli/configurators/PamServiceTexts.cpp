#include "PamServiceTexts.h"

#include <array>

#include "core/Constants.h"

namespace Kestrix::details {

namespace {

// The control field starts at column 12 and the module at column 24.
const char* const kAuth = "auth        ";
const char* const kAccount = "account     ";
const char* const kPassword = "password    ";
const char* const kSession = "session     ";

const char* const kPamHeader = "#%PAM-1.0\n";

std::string sssService(const std::string& authOptions)
{
    return kGeneratedFileBanner + "\n" + kAuth + "required    pam_sss.so" + authOptions + "\n" + kAccount
        + "required    pam_sss.so\n" + kPassword + "required    pam_sss.so\n" + kSession + "required    pam_sss.so\n";
}

// One module type's group of the sssd form: local users go through the
// local-only stack, others through the sssd one.
std::string sssdGroup(const std::string& type, const std::string& kestrixLine, const std::string& stackPrefix)
{
    return type + kestrixLine + "\n" + type + "[success=4 perm_denied=ignore default=die] pam_localuser.so\n" + type
        + "[success=1 default=bad] pam_succeed_if.so uid >= 500 quiet\n" + type + "[default=1] pam_permit.so\n" + type
        + "substack    " + stackPrefix + "-sss-only\n" + type + "[default=1] pam_permit.so\n" + type + "substack    "
        + stackPrefix + "-local-only\n" + type + "substack    system-auth-common\n";
}

std::string includeGroup(const std::string& type, const std::string& kestrixLine, const std::string& stackPrefix)
{
    return type + kestrixLine + "\n" + type + "include     " + stackPrefix + "-local-only\n" + type
        + "include     system-auth-common\n";
}

const char* const kAuthLine = "[success=done service_err=die default=ignore] pam_kestrix.so";
const char* const kPasswordLine = "[success=done authtok_err=die default=ignore] pam_kestrix.so";
// An account that the system refuses, or whose checks fail, after the
// token's authentication ends the stack: the password's account module
// after it would not refuse a locked account.
const char* const kAccountLine =
    "[success=done new_authtok_reqd=done acct_expired=die perm_denied=die service_err=die default=ignore] pam_kestrix.so";

} // namespace

std::string sssPasswdService() { return sssService(""); }

std::string sssCertService() { return sssService(" try_cert_auth"); }

std::string localPasswdService(LocalPasswordModule module, const std::string& passwordOptions)
{
    const bool tcb = module == LocalPasswordModule::Tcb;
    const std::string name = tcb ? "pam_tcb.so" : "pam_unix.so";
    const std::string shadowFork = tcb ? " shadow fork" : "";
    return kGeneratedFileBanner + "\n" + kAuth + "required    " + name + shadowFork + "\n" + kAccount + "required    "
        + name + shadowFork + "\n" + kPassword + "required    " + name + passwordOptions + "\n" + kSession
        + "required    " + name + "\n";
}

std::string systemAuthStack(ControlStackForm form)
{
    std::string text = kPamHeader + kGeneratedFileBanner + "\n\n";
    if (form == ControlStackForm::Local) {
        return text + includeGroup(kAuth, kAuthLine, "system-auth") + "\n"
            + includeGroup(kAccount, kAccountLine, "system-auth") + "\n"
            + includeGroup(kPassword, kPasswordLine, "system-auth") + "\n"
            + includeGroup(kSession, "optional    pam_kestrix.so", "system-auth");
    }
    return text + sssdGroup(kAuth, kAuthLine, "system-auth") + "\n"
        + sssdGroup(kAccount, kAccountLine, "system-auth") + "\n"
        + sssdGroup(kPassword, kPasswordLine, "system-auth") + "\n"
        + sssdGroup(kSession, "optional    pam_kestrix.so", "system-auth");
}

std::string systemAuthUseFirstPassStack(ControlStackForm form)
{
    const std::string prefix = "system-auth-use_first_pass";
    std::string text = kPamHeader + kGeneratedFileBanner + "\n\n";
    if (form == ControlStackForm::Local) {
        return text + includeGroup(kAuth, kAuthLine, prefix) + "\n" + includeGroup(kPassword, kPasswordLine, prefix);
    }
    // One pam_kestrix: a second one would try the PIN the first left in
    // PAM_AUTHTOK again, costing the token a second attempt.
    return text + sssdGroup(kAuth, kAuthLine, prefix) + "\n" + sssdGroup(kPassword, kPasswordLine, prefix);
}

} // namespace Kestrix::details
