/*
 * Recognises a distribution by the presence of its release file, and gets a version by handing a
 * file's text to a parser that touches no files itself. Astra's text is used whole once trimmed,
 * while the Alt and Redos parsers cut out a run of version characters and throw when they find
 * none. Nothing read is cached, so each query looks at the disk again.
 */
#include "utils/Distribution.h"

#include <filesystem>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include "utils/Files.h"

namespace fs = std::filesystem;

namespace Utils {

namespace {

constexpr const char* kAltRelease = "/etc/altlinux-release";
constexpr const char* kRosaRelease = "/etc/rosa-release";
constexpr const char* kAstraVersion = "/etc/astra_version";
constexpr const char* kRedosRelease = "/etc/redos-release";
constexpr const char* kOsRelease = "/etc/os-release";

constexpr const char* kVersionCharacters = "0123456789._-";

bool isPresent(const char* path)
{
    // Links are followed, so a dangling link counts as absent.
    return fs::exists(fs::status(path));
}

} // namespace

bool isAltLinux() { return isPresent(kAltRelease); }
bool isRosa() { return isPresent(kRosaRelease); }
bool isAstra() { return isPresent(kAstraVersion); }
bool isRedos() { return isPresent(kRedosRelease); }

Version getAstraVersion() { return astraVersionFromText(readFile(kAstraVersion)); }
Version getAltVersion() { return altVersionFromOsRelease(readFile(kOsRelease)); }
Version getRedosVersion() { return redosVersionFromText(readFile(kRedosRelease)); }

Version astraVersionFromText(std::string astraVersion)
{
    boost::algorithm::trim_right(astraVersion);
    boost::algorithm::trim_left(astraVersion);
    return Version(std::move(astraVersion));
}

Version altVersionFromOsRelease(const std::string& osRelease)
{
    const std::string key = "VERSION_ID=";
    const auto keyAt = osRelease.find(key);
    // A missing key must stay npos: npos + 11 would wrap to offset 10 and pick up digits from
    // elsewhere. Looking for the first version character also skips an opening quote, so
    // VERSION_ID="10.1" gives 10.1.
    const auto start =
        keyAt == std::string::npos ? keyAt : osRelease.find_first_of(kVersionCharacters, keyAt + key.size());
    if (start == std::string::npos) {
        throw std::runtime_error("Couldn't determine Alt version");
    }
    const auto end = osRelease.find_first_not_of(kVersionCharacters, start);
    return Version(osRelease.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

Version redosVersionFromText(const std::string& redosRelease)
{
    // Compiled once, on the first call; "release 7.3 (x)" gives 7.3.
    static const boost::regex versionRun("[0-9._-]+", boost::regex::perl);
    boost::smatch match;
    if (!boost::regex_search(redosRelease, match, versionRun)) {
        throw std::runtime_error("Couldn't determine Redos version");
    }
    return Version(match.str());
}

} // namespace Utils
