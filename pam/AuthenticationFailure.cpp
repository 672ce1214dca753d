/*
 * Turns the exception a catch handler is holding into a PAM result, a log line and, where wanted,
 * a text for the user. translateAuthenticationFailure ties the rest together: the account's token
 * demand decides first, and the exception table is asked only when the demand leaves the choice
 * open. The exception is not passed as an argument; the helpers read the one in flight, so they
 * must be called while its handler is still running.
 */
#include "AuthenticationFailure.h"

#include <security/pam_modules.h>

#include "ModuleExceptions.h"
#include "ModuleTexts.h"
#include "ReturnCodeNames.h"
#include "core/CurrentErrorText.h"
#include "core/CurrentException.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "core/Logger.h"
#include "token/CertificateValidity.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"

namespace Pam {

FailureOutcome classifyAuthenticationFailure() noexcept
{
    try {
        // Rethrows the exception being handled so that the rows below can sort it by type. With
        // none in flight, a bare throw ends the process through std::terminate.
        throw;
    } catch (const Kestrix::TokenUsersDescParseError&) {
        return {PAM_IGNORE, true};
    } catch (const Kestrix::UserUnknown&) {
        return {PAM_USER_UNKNOWN, false};
    } catch (const Kestrix::MultipleAccountsOnTokens&) {
        return {PAM_USER_UNKNOWN, true};
    } catch (const Kestrix::BadNewPinException&) {
        return {PAM_AUTH_ERR, true};
    } catch (const Kestrix::FailChallengeRequest&) {
        return {PAM_AUTH_ERR, true};
    } catch (const Kestrix::NoUserRecordOnToken&) {
        return {PAM_AUTH_ERR, true};
    } catch (const Kestrix::BadTokenLabel&) {
        return {PAM_AUTH_ERR, false};
    } catch (const Kestrix::BadCertLabel&) {
        return {PAM_AUTH_ERR, false};
    } catch (const Kestrix::TokenAndLocalUserRecordsMismatch&) {
        return {PAM_AUTH_ERR, true};
    } catch (const Kestrix::BadTokenContent&) {
        return {PAM_AUTHINFO_UNAVAIL, true};
    } catch (const Kestrix::CertificateNotYetValidException&) {
        return {PAM_PERM_DENIED, true};
    } catch (const Kestrix::CertificateExpiredException&) {
        return {PAM_PERM_DENIED, true};
    } catch (const Kestrix::DigestVerifyError&) {
        return {PAM_AUTHINFO_UNAVAIL, false};
    } catch (const Kestrix::Pkcs11NotFoundException&) {
        return {PAM_IGNORE, true};
    } catch (const Kestrix::TokenNotPresent&) {
        return {PAM_IGNORE, false};
    } catch (const Kestrix::WrongPinError&) {
        return {PAM_AUTH_ERR, true};
    } catch (const Kestrix::PinLockedError&) {
        return {PAM_MAXTRIES, true};
    } catch (const Kestrix::TokenSessionCount&) {
        return {PAM_AUTH_ERR, true};
    } catch (const DomainPasswordExpired& e) {
        // Has to stand above the PamCodeException row, which is its base class: below it the code
        // would be the same but shown would be false, and the user would not learn that the
        // password has expired.
        return {e.code(), true};
    } catch (const PamCodeException& e) {
        return {e.code(), false};
    } catch (const SuiteFileUnreadable&) {
        return {PAM_SERVICE_ERR, true};
    } catch (const Kestrix::LocalUsersDescError&) {
        return {PAM_SERVICE_ERR, true};
    } catch (const Kestrix::GlobalConfigError&) {
        return {PAM_SERVICE_ERR, true};
    } catch (const Kestrix::TokenWriteProtected&) {
        return {PAM_PERM_DENIED, true};
    } catch (const Kestrix::TokenCritical&) {
        return {PAM_IGNORE, true};
    } catch (...) {
        // Any other suite exception, and anything else.
        return {PAM_IGNORE, true};
    }
}

std::string failureText() noexcept
{
    return Kestrix::currentErrorText(Kestrix::tr(kContactAdministrator));
}

void logAuthenticationFailure(const std::string& user, int code) noexcept
{
    try {
        Kestrix::logger().logInfo(Kestrix::format("unsuccessful authentication for user %1% with error code %2%: %3%",
                                                  user, returnCodeName(code),
                                                  Kestrix::currentExceptionMessage(kUnknownError)));
    } catch (...) {
        // The line is lost; the result stands.
    }
}

namespace {

bool accountUnknown() noexcept
{
    // A pointer cast yields null for another class and for a null pointer alike, so no match is
    // simply false and nothing is thrown.
    return dynamic_cast<const Kestrix::UserUnknown*>(Kestrix::currentException()) != nullptr;
}

} // namespace

int translateAuthenticationFailure(PamWrapper& wrapper, const std::string& user, const TokenDemand& demand) noexcept
{
    // UserUnknown is let through even before the rules are known: with required unset it reaches
    // the table and returns PAM_USER_UNKNOWN without a text. A BadTokenLabel at the same point
    // ends here, with PAM_SERVICE_ERR and a text.
    if (!demand.known && !accountUnknown()) {
        logAuthenticationFailure(user, PAM_SERVICE_ERR);
        wrapper.error(failureText());
        return PAM_SERVICE_ERR;
    }
    if (demand.required) {
        logAuthenticationFailure(user, PAM_SERVICE_ERR);
        // The table would make TokenNotPresent a silent PAM_IGNORE; for an account that needs the
        // token it has to fail and say why.
        const bool tokenMissing = dynamic_cast<const Kestrix::TokenNotPresent*>(Kestrix::currentException()) != nullptr;
        wrapper.error(tokenMissing ? Kestrix::tr(kTokenRequired) : failureText());
        return PAM_SERVICE_ERR;
    }
    const FailureOutcome outcome = classifyAuthenticationFailure();
    logAuthenticationFailure(user, outcome.code);
    if (outcome.shown) {
        wrapper.error(failureText());
    }
    return outcome.code;
}

} // namespace Pam
