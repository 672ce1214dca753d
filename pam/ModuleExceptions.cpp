/*
 * Builds the texts of the module's own exceptions. Most pair an English message for the log with a
 * translated one for the user, either the same sentence or the general administrator text. The two
 * that wrap a cause read it from the exception being handled, so they must be constructed inside a
 * catch handler.
 */
#include "ModuleExceptions.h"

#include "ModuleTexts.h"
#include "core/CurrentException.h"
#include "token/Translation.h"

namespace {

// The message, translated as the user's text.
Kestrix::ErrorText translated(const char* message)
{
    // The English message is also the identifier given to tr, so rewording it changes what is
    // looked up.
    return {message, Kestrix::tr(message)};
}

} // namespace

namespace Kestrix {

MultipleAccountsOnTokens::MultipleAccountsOnTokens()
    : KestrixException(translated("Multiple copies of the same domain account record detected. Make sure there "
                                  "are no duplicate domain account records on connected tokens"))
{
}

EmptyTokenId::EmptyTokenId() : KestrixException("No token ID was provided") {}

NoUserRecordOnToken::NoUserRecordOnToken()
    : KestrixException(translated("Can't find record on token to auth user via smart-card"))
{
}

FailChallengeRequest::FailChallengeRequest()
    : KestrixException(ErrorText{"Challenge request didn't pass", tr(Pam::kContactAdministrator)})
{
}

UserUnknown unknownUser()
{
    // The failure table does not show this error, so the administrator text appears only when
    // translateAuthenticationFailure finds the token required.
    return UserUnknown(ErrorText{"User is unknown", tr(Pam::kContactAdministrator)});
}

} // namespace Kestrix

namespace Pam {

NewPinIsDefault::NewPinIsDefault() : PamException(translated("New PIN-code is default")) {}

NewPinIsEmpty::NewPinIsEmpty() : PamException(translated("New PIN-code can't be empty")) {}

NewAndOldPinAreSame::NewAndOldPinAreSame() : PamException(translated("New and old PIN-code are same")) {}

DomainPasswordExpired::DomainPasswordExpired(int code)
    : PamCodeException("The domain user's password has expired. Change your password",
                       Kestrix::tr("The domain user's password has expired. Change your password"), code)
{
}

// The cause is added to the log message alone; the user's text stays general.
PamSssException::PamSssException()
    : KestrixException(Kestrix::ErrorText{Kestrix::appendExceptionText("Error in pam_sss has occurred", ": "),
                                          Kestrix::tr("Authentication failed. Contact the Administrator")})
{
}

// The path must not be null, since a std::string is built from it.
SuiteFileUnreadable::SuiteFileUnreadable(const char* path)
    : KestrixException(Kestrix::ErrorText{Kestrix::appendExceptionText(std::string("Can't read ") + path, ": "),
                                          Kestrix::tr(kContactAdministrator)})
{
}

} // namespace Pam
