/*
 * Guards for the tool's commands, returning silently or throwing; a set-user-ID start by an
 * ordinary user still fails the root check.
 */
#include "Checks.h"

#include <unistd.h>

#include "core/KestrixException.h"
#include "token/Application.h"

namespace Kestrix {

void checkRunAsRoot()
{
    if (::getuid() != 0) {
        throw KestrixException("run as root");
    }
}

void checkConfigured()
{
    if (!Application::instance().globalConfig().valid) {
        throw KestrixException("Application hasn't been configured yet. Run the configure command first");
    }
}

} // namespace Kestrix
