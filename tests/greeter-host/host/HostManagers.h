// The managers the host registers for a plug-in, each under its key, or
// left out, or replaced by a manager of the wrong class, as asked.
#pragma once

#include <memory>
#include <string>

#include <GreeterManagers.h>
#include <QSet>
#include <QStringList>

#include "CallLog.h"
#include "PamLocalAuthManager.h"
#include "RecordingShutdownManager.h"
#include "ScriptedKeyboardManager.h"
#include "ScriptedUsersManager.h"
#include "StrayManager.h"

namespace GreeterHost {

struct HostSettings {
    QStringList users;
    QStringList layouts{QStringLiteral("us")};
    std::string pamService = "fly-qdm";
    QSet<QString> leftOut;
    QSet<QString> wrongClass;
};

class HostManagers {
public:
    HostManagers(const HostSettings& settings, CallLog& log);

    GreeterManagers& registry() { return registry_; }
    LocalAuthManager& localAuth() { return localAuth_; }

private:
    void put(const QString& key, Manager* manager, const HostSettings& settings);

    ScriptedUsersManager users_;
    RecordingShutdownManager shutdown_;
    ScriptedKeyboardManager keyboard_;
    PamLocalAuthManager localAuth_;
    StrayManager stray_;
    GreeterManagers registry_;
};

} // namespace GreeterHost
