/*
 * Pairs a specific English log text with one general translated user text for the two label
 * errors, and gives the INI and library errors a single message.
 */
#include "core/KestrixException.h"

#include "core/Format.h"
#include "token/Translation.h"

namespace Kestrix {

namespace {
constexpr const char* kContactAdministrator = "Authentication failed. Contact the Administrator";
}

BadTokenLabel::BadTokenLabel()
    : KestrixException(ErrorText{"Token label is empty or contains invalid characters",
                                 tr(kContactAdministrator)})
{
}

BadCertLabel::BadCertLabel()
    : KestrixException(
          ErrorText{"Certificate's CKA_LABEL attribute is empty or contains invalid characters",
                    tr(kContactAdministrator)})
{
}

IniParseError::IniParseError(const std::string& message, unsigned line)
    : KestrixException(format("INI file parse error: %1%, line %2%", message, line))
{
}

// The one-string constructor is chosen, so the translated text is what what() returns and
// userMessage() stays empty.
Pkcs11NotFoundException::Pkcs11NotFoundException()
    : KestrixException(tr("No PKCS libraries found. Connected devices won't be shown."))
{
}

} // namespace Kestrix
