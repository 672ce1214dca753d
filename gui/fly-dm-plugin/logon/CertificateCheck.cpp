/*
 * Sets up the dialog button and the issue text for the chosen user. A token that cannot serve the
 * logon leaves the screen as it was; otherwise the screen is reset first and then adjusted to the
 * user's remaining certificate days.
 */
#include "fly-dm-plugin/logon/CertificateCheck.h"

#include <algorithm>

#include "core/CertificateExpiry.h"
#include "logon-flow/BaseWidget.h"
#include "primitives/buttons/DialogButton.h"

namespace Gui {
namespace {

constexpr int kExpired = -1;

// A token whose records could not be read still serves its domain users.
bool canServeLogon(const Primitives::TokenDesc& token)
{
    if (token.userPinBlocked || token.users.isEmpty()) {
        return false;
    }
    const bool someDomainUser = std::any_of(token.users.begin(), token.users.end(),
                                            [](const Username& user) { return user.hasDomain(); });
    // Failed local records stop the logon only when no user has a domain: one domain user among
    // several local ones is enough to go on.
    if (token.localRecordsError && !someDomainUser) {
        return false;
    }
    return !token.tokenInfoError && !token.tokenRecordsError;
}

} // namespace

void checkCertificate(BaseWidget& screen, const Primitives::TokenDesc& token, const QString& user)
{
    if (!canServeLogon(token)) {
        return;
    }
    // Clears what an earlier choice left behind, a warning or a hidden button. A user without a
    // certificate entry keeps this plain state.
    screen.hideIssue();
    screen.dialogButton().show();

    const auto days = token.certificateDaysLeft.constFind(user);
    if (days == token.certificateDaysLeft.constEnd()) {
        return;
    }
    if (*days == kExpired) {
        screen.dialogButton().hide();
        return;
    }
    if (const auto warning = Kestrix::certificateExpiryMessage(*days)) {
        screen.showIssueWarning(QString::fromStdString(*warning));
    }
}

} // namespace Gui
