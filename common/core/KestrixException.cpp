#include "core/KestrixException.h"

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

Pkcs11NotFoundException::Pkcs11NotFoundException()
    : KestrixException(tr("No PKCS libraries found. Connected devices won't be shown."))
{
}

} // namespace Kestrix
