// Which distribution the host runs, told by its release files.
#pragma once

#include <string>

#include "utils/Version.h"

namespace Utils {

// Any entry of the release file's name counts; several may be present.
bool isAltLinux();
bool isRosa();
bool isAstra();
bool isRedos();

// The versions from the release files; read errors of the files, the
// texts below when nothing version-like is found, and the errors of
// Utils::Version pass through.
Version getAstraVersion();
Version getAltVersion();   // "Couldn't determine Alt version"
Version getRedosVersion(); // "Couldn't determine Redos version"

// The same, from the files' texts.
Version astraVersionFromText(std::string astraVersion);
Version altVersionFromOsRelease(const std::string& osRelease);
Version redosVersionFromText(const std::string& redosRelease);

} // namespace Utils
