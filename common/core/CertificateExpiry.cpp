#include "core/CertificateExpiry.h"

#include "core/Format.h"
#include "core/Translate.h"

namespace Kestrix {

namespace {

constexpr int kWarningDays = 30;

} // namespace

std::optional<std::string> certificateExpiryMessage(int daysLeft)
{
    if (daysLeft == -1) {
        return tr("Current user certificate has expired");
    }
    if (daysLeft == 0) {
        return tr("Current user certificate is expiring today");
    }
    if (daysLeft >= kWarningDays) {
        return std::nullopt;
    }
    return format(Utils::translatePlural("Current user certificate will expire in %1% day",
                                         "Current user certificate will expire in %1% days",
                                         static_cast<unsigned long>(daysLeft)),
                  daysLeft);
}

} // namespace Kestrix
