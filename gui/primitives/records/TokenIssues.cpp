/*
 * Builds the translated reasons shown for a token, running its checks in a fixed order. Unreadable
 * account records end the list at once; otherwise several reasons can stand together. The
 * certificate check is also offered on its own.
 */
#include "primitives/records/TokenIssues.h"

#include <algorithm>

#include "core/CertificateExpiry.h"
#include "core/Format.h"
#include "primitives/look/TrToQString.h"
#include "primitives/records/TokenModel.h"

namespace Primitives {

namespace {
constexpr int kExpired = -1;
} // namespace

QString expiredCertificateIssue(const TokenDesc& token, const QString& user)
{
    const auto days = token.certificateDaysLeft.constFind(user);
    // No entry for the user and a certificate with days left, 0 included, both mean no issue.
    if (days == token.certificateDaysLeft.constEnd() || *days != kExpired) {
        return {};
    }
    return QString::fromStdString(Kestrix::certificateExpiryMessage(kExpired).value_or(std::string()));
}

QStringList tokenIssues(const TokenDesc& token, const QString& user)
{
    if (token.tokenRecordsError) {
        // Nothing else on the token can be trusted.
        return {Kestrix::trToQString("Couldn't parse the account records on the token")};
    }
    QStringList reasons;
    // A blocked PIN is listed even on a token that isUnusable accepts, such as a Quill 3 whose
    // administrator PIN still works, so a non-empty list does not prove the token unusable.
    if (token.userPinBlocked) {
        reasons << Kestrix::trToQString("PIN-code is blocked");
        if (token.adminPinBlocked) {
            reasons << Kestrix::trToQString("Administrator PIN-code is blocked");
        }
        if (!isPinUnblockableModel(token.model)) {
            // The suite's formatter: QString::arg would leave the closing
            // percent sign of the placeholder behind.
            reasons << QString::fromStdString(
                Kestrix::trFormat("Can't unblock %1%", tokenModelName(token.model).toStdString()));
        }
    }
    if (token.users.isEmpty()) {
        reasons << Kestrix::trToQString("No accounts found on token");
    }
    const bool onlyLocalUsers =
        std::none_of(token.users.cbegin(), token.users.cend(), [](const Username& u) { return u.hasDomain(); });
    if (token.localRecordsError && onlyLocalUsers) {
        reasons << Kestrix::trToQString("Couldn't parse the local account records on the PC");
    }
    if (token.tokenInfoError) {
        reasons << Kestrix::trToQString("Can't get info about token");
    }
    // Null, the default argument, skips the certificate check.
    if (!user.isNull()) {
        const QString expired = expiredCertificateIssue(token, user);
        if (!expired.isEmpty()) {
            reasons << expired;
        }
    }
    return reasons;
}

} // namespace Primitives
