// The release files' texts (/etc/astra_version, /etc/os-release,
// /etc/redos-release), each parser on the same bytes. A version read is
// taken from the text where the parser looks for it; a text without one
// is refused with the parser's own message or Utils::Version's errors.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "utils/Distribution.h"
#include "FuzzCheck.h"

namespace {

constexpr const char* kVersionCharacters = "0123456789._-";

bool onlyVersionCharacters(const std::string& text)
{
    return !text.empty() && text.find_first_not_of(kVersionCharacters) == std::string::npos;
}

bool isVersionCharacterAt(const std::string& text, std::size_t at)
{
    return at < text.size() && std::string(kVersionCharacters).find(text[at]) != std::string::npos;
}

// Runs the parser; a version goes to the check. Where the text holds
// nothing version-like only the parser's own refusal may come, elsewhere
// only Utils::Version's errors.
void attempt(const std::function<Utils::Version()>& parse, const std::function<void(const Utils::Version&)>& onVersion,
             const char* refusal)
{
    try {
        const Utils::Version version = parse();
        check(!version.numbers.empty());
        onVersion(version);
    } catch (const std::invalid_argument&) {
        check(refusal == nullptr);
    } catch (const std::out_of_range&) {
        check(refusal == nullptr);
    } catch (const std::runtime_error& error) {
        check(refusal != nullptr && std::string(error.what()) == refusal);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    attempt([&] { return Utils::astraVersionFromText(text); },
            [&](const Utils::Version& version) { check(text.find(version.text) != std::string::npos); }, nullptr);

    const auto key = text.find("VERSION_ID=");
    const bool altHasVersion =
        key != std::string::npos && text.find_first_of(kVersionCharacters, key + 11) != std::string::npos;
    attempt([&] { return Utils::altVersionFromOsRelease(text); },
            [&](const Utils::Version& version) {
                check(altHasVersion);
                check(onlyVersionCharacters(version.text));
                const auto start = text.find(version.text, key);
                check(start != std::string::npos);
                check(!isVersionCharacterAt(text, start + version.text.size()));
            },
            altHasVersion ? nullptr : "Couldn't determine Alt version");

    const auto firstVersionCharacter = text.find_first_of(kVersionCharacters);
    attempt([&] { return Utils::redosVersionFromText(text); },
            [&](const Utils::Version& version) {
                check(onlyVersionCharacters(version.text));
                check(text.compare(firstVersionCharacter, version.text.size(), version.text) == 0);
                check(!isVersionCharacterAt(text, firstVersionCharacter + version.text.size()));
            },
            firstVersionCharacter == std::string::npos ? "Couldn't determine Redos version" : nullptr);
    return 0;
}
