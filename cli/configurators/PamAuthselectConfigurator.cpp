/*
 * Gives the host a vendor profile that loads pam_kestrix and selects it, and later undoes both.
 * runConfigure asks authselect for the current selection, stores it in the global config, has the
 * profile copied, passes the copy's files through editedProfileFile and selects the result with
 * the former features. runUnconfigure works back from the stored selection, with a default profile
 * as fallback. Both share the vendor directory as state: while it exists there is something to
 * undo, and it is removed only once another profile is selected or kestrix is known not to be.
 */
#include "PamAuthselectConfigurator.h"

#include <array>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>

#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include "RegexReplace.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "token/Application.h"
#include "utils/Command.h"
#include "utils/ConsoleColor.h"
#include "utils/Files.h"
#include "utils/ScopeGuard.h"

namespace fs = std::filesystem;

namespace Kestrix::details {

namespace {

const char* const kVendorProfile = "/usr/share/authselect/vendor/kestrix";

// Applied in the order of the table. The condition with an alternative has to come before the
// plain one: {if "with-smartcard":a|b} becomes b, whereas the plain pattern would delete it whole.
// An include or imply line goes entirely, while an exclude line loses only its condition and
// stays.
struct Edit {
    const char* pattern;
    const char* format;
};

// authselect's template conditions on smartcard features; an unmatched
// brace is literal, so the conditions match as written.
const std::array<Edit, 8> kSmartcardEdits = {{
    {R"(.+{include if ".*smartcard.*"}.*\r?\n?)", ""},
    {R"({exclude if ".*smartcard.*"})", ""},
    {R"(.*{imply ".*smartcard.*"}.*\r?\n?)", ""},
    {R"({if ".*smartcard.*":.+\|(.+)})", R"(\1)"},
    {R"({if ".*smartcard.*":.+})", ""},
    {R"({if not ".*smartcard.*":(.*)})", R"(\1)"},
    {R"({stop if ".*smartcard.*"}.*\r?\n?)", ""},
    {R"({continue if ".*smartcard.*"}.*\r?\n?)", ""},
}};

// The format ends in "$0", the matched text, so an insertion adds a line in front and keeps the
// host's own lines.
struct Insertion {
    const char* pattern;
    const char* format;
    // When false, a dot stops at the line end. The password pattern needs true: otherwise each
    // password line would be a match and get a pam_kestrix line of its own.
    bool dotMatchesNewline;
};

// The auth pattern takes in pam_usertype and pam_localuser lines directly before pam_unix, so that
// pam_kestrix lands ahead of the group. Placed inside it, the new line would shift the target of
// any jump count in those lines.
const std::array<Insertion, 4> kKestrixInsertions = {{
    {"^(auth.*pam_usertype\\.so.*\n)?(auth.*pam_localuser\\.so.*\n)?auth.*pam_unix\\.so",
     "auth [success=done default=ignore service_err=die] pam_kestrix.so\n$0", false},
    {R"(^account.*pam_unix\.so)", "account [success=done new_authtok_reqd=done acct_expired=die perm_denied=die service_err=die default=ignore] pam_kestrix.so\n$0", false},
    {R"(^-?session.*pam_systemd\.so)", "session optional pam_kestrix.so\n$0", false},
    // One match from the first password line to the end: one line in front.
    {R"(^password\s.*)", "password [success=done authtok_err=die default=ignore] pam_kestrix.so\n$0", true},
}};

struct ProfileText {
    std::string identifier;
    std::string features;
};

// The features keep their leading blank, so they can be appended to another identifier as they
// are: "sssd with-sudo" gives "sssd" and " with-sudo", and a profile without features gives an
// empty string.
ProfileText splitProfile(const std::string& profile)
{
    const auto blank = profile.find(' ');
    if (blank == std::string::npos) {
        return {profile, ""};
    }
    return {profile.substr(0, blank), profile.substr(blank)};
}

// Splitting on runs of white space also drops the gaps that removed features leave, so authselect
// gets no empty argument.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;) {
        result.push_back(word);
    }
    return result;
}

void printRed(const std::string& text) { std::cerr << Utils::red() << text << Utils::resetColor() << "\n"; }

std::set<std::string> availableProfiles()
{
    // Looked up again: the program may have gone since the configurator
    // was made.
    const auto program = Utils::findExecutable("authselect");
    if (!program) {
        throw std::runtime_error("Couldn't find authselect to list its profiles");
    }
    // Kept in a variable because the match iterators below point into its output.
    const auto listing = Utils::runCommand(*program, {"list"});
    // Takes the word after a dash: a line "- sssd   text" gives "sssd". A name with a slash, such
    // as "custom/x", does not match, which does not matter for the plain names looked up in
    // runUnconfigure.
    static const boost::regex entry(R"(-\s+([\w]+)\s+)");
    std::set<std::string> profiles;
    for (boost::sregex_iterator match(listing.output.begin(), listing.output.end(), entry), end; match != end; ++match) {
        profiles.insert((*match)[1]);
    }
    return profiles;
}

} // namespace

// The smartcard edits may find nothing, since a base profile need not mention smartcards. Each
// insertion must change the text: a stack without the expected line would otherwise be selected
// without pam_kestrix in that place. The text is a copy, so a throw halfway leaves the caller's
// data as it was.
std::string editedProfileFile(const std::string& fileName, std::string text)
{
    for (const auto& edit : kSmartcardEdits) {
        regexReplace(text, edit.pattern, edit.format, false, false);
    }
    if (fileName == "password-auth" || fileName == "system-auth") {
        for (const auto& insertion : kKestrixInsertions) {
            regexReplace(text, insertion.pattern, insertion.format, true, insertion.dotMatchesNewline);
        }
    }
    return text;
}

void removeAuthselectVendorProfile() noexcept
{
    try {
        fs::remove_all(kVendorProfile);
    } catch (...) {
        Utils::reportCleanupFailure();
    }
}

// "sssd with-sudo" becomes the arguments select, sssd, with-sudo, --force; passed as one argument,
// the features would be taken as part of the profile's name.
bool PamAuthselectConfigurator::selectProfile(const std::string& profile) const
{
    std::vector<std::string> arguments = {"select"};
    for (auto& word : words(profile)) {
        arguments.push_back(std::move(word));
    }
    arguments.emplace_back("--force");
    return Utils::runCommand(program_, arguments).exitStatus == 0;
}

void PamAuthselectConfigurator::runConfigure()
{
    const auto current = Utils::runCommand(program_, {"current", "--raw"});
    if (current.exitStatus != 0) {
        throw ConfigurationError("Couldn't get the current authselect profile.\n You might need to set it up first "
                                 "using the 'authselect select <profile>' command");
    }
    const std::string profile = boost::algorithm::trim_copy(current.output);
    // The suite's own profile left selected by an earlier run is not the
    // host's: recorded as the original, unconfigure would select it and
    // then delete it.
    if (splitProfile(profile).identifier == "kestrix") {
        throw ConfigurationError("Couldn't get the current authselect profile: the profile 'kestrix' of an earlier "
                                 "run is still selected.\n Select the host's own profile first using the 'authselect "
                                 "select <profile>' command");
    }
    // Stored before anything changes, so that unconfigure can go back.
    GlobalConfig config = Application::instance().loadGlobalConfig();
    config.originalAuthselectProfile = profile;
    config.save();

    const ProfileText parts = splitProfile(profile);
    // Only the identifier is the base; the features belong to the selection and are passed again
    // at the end. Once the directory exists, runUnconfigure can also clean up after a configure
    // that fails in a later step.
    if (Utils::runCommand(program_, {"create-profile", "kestrix", "--vendor", "--base-on", parts.identifier}).exitStatus
        != 0) {
        throw ConfigurationError("Couldn't create an kestrix profile in authselect");
    }
    const fs::path vendor = kVendorProfile;
    Utils::writeFile(vendor / "README",
                     "Enable kestrix for system authentication\n" + std::string(65, '=') + "\nThe options are identical to '"
                         + parts.identifier + "' profile, except absence of smartcard options",
                     true);
    Utils::writeFile(vendor / "REQUIREMENTS",
                     "Requirements are identical for '" + parts.identifier
                         + "' profile, except absence of smartcard options",
                     true);
    for (const auto& entry : fs::directory_iterator(vendor)) {
        const std::string name = entry.path().filename().string();
        try {
            Utils::writeFile(entry.path(), editedProfileFile(name, Utils::readFile(entry.path())), true);
        } catch (...) {
            // Replaces whatever was thrown, including regexReplace's bare message about a missing
            // match, with an error that names the file.
            throw ConfigurationError(format("Couldn't modify the kestrix profile in authselect. Error in '%1%'", name));
        }
    }

    std::string features = parts.features;
    // " with-smartcard with-sudo" becomes "  with-sudo", so the selection is "kestrix  with-sudo";
    // words() later swallows the double blank. The copied profile no longer has conditions on
    // these features.
    regexReplace(features, R"(\S*smartcard\S*)", "", false, false);
    if (!selectProfile("kestrix" + features)) {
        throw ConfigurationError("Couldn't select the kestrix profile in authselect");
    }
}

void PamAuthselectConfigurator::runUnconfigure()
{
    if (!fs::exists(kVendorProfile)) {
        return;
    }
    const std::string stored = storedProfile();
    if (!stored.empty()) {
        if (selectProfile(stored)) {
            removeAuthselectVendorProfile();
            return;
        }
        reportUndoFailure(format("Couldn't restore the old authselect profile: %1%", stored));
    } else if (!kestrixProfileSelected()) {
        // Left by an earlier run whose record is gone, and not in use: the
        // host's own selection is not touched.
        removeAuthselectVendorProfile();
        return;
    } else {
        reportUndoFailure("Cannot get authselect profile");
    }
    const auto profiles = availableProfiles();
    std::string fallback;
    // The first candidate that authselect lists is taken, and only that one is tried.
    for (const char* candidate : {"local", "minimal", "sssd"}) {
        if (profiles.count(candidate) != 0) {
            fallback = candidate;
            break;
        }
    }
    if (fallback.empty()) {
        printRed("Couldn't determine default profile");
    } else if (fallback != stored) {
        // Skipped when the stored selection was this same bare name, as that has just failed. A
        // stored "sssd with-sudo" differs from "sssd", so the profile is tried once more without
        // its features.
        printRed("Try to restore the default profile '" + fallback + "'");
        if (selectProfile(fallback)) {
            removeAuthselectVendorProfile();
            return;
        }
        printRed(format("Couldn't restore the default authselect profile: %1%", fallback));
    }
    // The host is still selected on the vendor profile: removing it would
    // leave a selection of a profile that no longer exists.
    printRed(format("The authselect profile 'kestrix' was kept in %1%, since it is still selected", kVendorProfile));
}

// The record in the file first: a configure of this process may have
// written it after the cached copy was read (reconfigure); the cache only
// when the file cannot be read.
std::string PamAuthselectConfigurator::storedProfile() const
{
    Application& application = Application::instance();
    try {
        return application.loadGlobalConfig().originalAuthselectProfile;
    } catch (const std::exception&) {
        return application.globalConfig().originalAuthselectProfile;
    }
}

bool PamAuthselectConfigurator::kestrixProfileSelected() const
{
    const auto current = Utils::runCommand(program_, {"current", "--raw"});
    // A wrong true only sends runUnconfigure to the fallback, while a wrong false would delete a
    // profile still in use.
    return current.exitStatus != 0 || splitProfile(boost::algorithm::trim_copy(current.output)).identifier == "kestrix";
}

} // namespace Kestrix::details
