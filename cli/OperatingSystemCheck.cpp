/*
 * Judges the host by its release. checkReleases throws UnsupportedVersion for a refused one and
 * only prints a warning for an old one; checkOperatingSystem then lets that one exception type
 * through and drops the rest.
 */
#include <iostream>
#include <string>

#include "Checks.h"
#include "ConsoleNotices.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "utils/Distribution.h"
#include "utils/Version.h"

namespace Kestrix {

namespace {

constexpr const char* kUnsupported = "Unsupported operating system: %1% %2%";

void warnIfOlder(const char* system, const Utils::Version& version, const char* lowestSupported)
{
    // Strictly older: with a limit of 8.4, release 8.4 prints nothing and 8.2 is warned about.
    if (version.compare(Utils::Version(lowestSupported)) < 0) {
        printWarning(std::cerr, format(kUnsupported, system, version.text));
    }
}

void checkReleases()
{
    if (Utils::isAstra()) {
        const Utils::Version version = Utils::getAstraVersion();
        if (version == Utils::Version("1.7.0") || version == Utils::Version("4.7.0")) {
            throw UnsupportedVersion(format(kUnsupported, "Astra Linux", version.text));
        }
    }
    if (Utils::isAltLinux()) {
        warnIfOlder("Alt Linux", Utils::getAltVersion(), "8.4");
    }
    if (Utils::isRedos()) {
        warnIfOlder("Redos", Utils::getRedosVersion(), "7.3");
    }
}

} // namespace

void checkOperatingSystem()
{
    try {
        checkReleases();
    } catch (const UnsupportedVersion&) {
        // This handler has to stand before the catch-all, which would otherwise swallow the
        // refusal too.
        throw;
    } catch (...) {
        // A release that cannot be read or understood says nothing against
        // the host.
    }
}

} // namespace Kestrix
