/*
 * Turns the host configuration and the local user records into two yes-or-no answers for the logon
 * screen, with a fixed answer when reading them throws a standard exception.
 */
#include "logon-flow/LogonSettings.h"

#include <exception>

#include "core/GlobalConfig.h"
#include "core/Logger.h"
#include "token/Application.h"
#include "token/LocalUsers.h"

namespace Gui {

bool offersOtpVariant()
{
    try {
        const Kestrix::DomainType type = Kestrix::GlobalConfig::load().domainType;
        return type == Kestrix::DomainType::Ipa || type == Kestrix::DomainType::AldPro ||
               type == Kestrix::DomainType::RosAdd;
    } catch (const std::exception& error) {
        Kestrix::logger().logError(error.what());
        return true;
    }
}

bool requiresToken(const Username& user)
{
    try {
        const auto record = Kestrix::findLocalUser(Kestrix::Application::instance().localUsers(), user.toStdString());
        // An account without a record needs no token; with one, either field alone is enough,
        // whatever the other says.
        return record && (record->authType == Kestrix::AuthType::Passwd ||
                          record->loginPolicy == Kestrix::LoginPolicy::CertOnly);
    } catch (...) {
        return false;
    }
}

} // namespace Gui
