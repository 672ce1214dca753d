// Why a token cannot serve a logon, as the forms list it.
#pragma once

#include <QString>
#include <QStringList>

#include "primitives/records/TokenDesc.h"

namespace Primitives {

// Translated reasons, most fundamental first; empty when nothing stands in
// the way. With a user, that user's expired certificate is a reason too.
QStringList tokenIssues(const TokenDesc& token, const QString& user = QString());

// "Current user certificate has expired" when the user's certificate days
// are -1, else empty.
QString expiredCertificateIssue(const TokenDesc& token, const QString& user);

} // namespace Primitives
