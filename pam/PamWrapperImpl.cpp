/*
 * Turns the adapter's operations into libpam calls on the one handle. Return codes pass through
 * check, which makes failures exceptions, while messages to the user swallow theirs and wait
 * instead. Text that libpam owns is copied into strings before it is returned. The user's name is
 * looked up afresh on each call, and both the passwd entry and the sudo prompt are built on it.
 */
#include "PamWrapperImpl.h"

#include <security/pam_ext.h>
#include <security/pam_modutil.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ModuleExceptions.h"
#include "PamAnswer.h"
#include "core/CurrentException.h"
#include "core/Format.h"
#include "core/Logger.h"
#include "core/PamExceptions.h"
#include "logininfo/LoginInfoStore.h"
#include "token/Translation.h"

namespace Pam::details {

namespace {

constexpr const char* kDataName = "kestrix";
constexpr auto kUnshownMessageDelay = std::chrono::seconds(2);

// The answer, or the error of an aborted entry.
void requireAnswer(const PamAnswer& answer)
{
    // The conversation can report success and still hand back no text, so the return code alone
    // does not prove an answer.
    if (answer.get() == nullptr) {
        constexpr const char* aborted = "PIN-code change has been aborted";
        throw PamCodeException(aborted, Kestrix::tr(aborted), PAM_AUTHTOK_ERR);
    }
}

} // namespace

// The handle goes into the exception along with the code.
void PamWrapperImpl::check(int code) const
{
    if (code != PAM_SUCCESS) {
        throw PamCodeException(code, handle());
    }
}

void PamWrapperImpl::setData(void* data, Cleanup cleanup)
{
    check(pam_set_data(handle(), kDataName, data, cleanup));
}

void* PamWrapperImpl::getData() const
{
    const void* data = nullptr;
    const int code = pam_get_data(handle(), kDataName, &data);
    // Having no data yet is a normal state, for instance on the first entry point, so it is told
    // apart from real failures before check.
    if (code == PAM_NO_MODULE_DATA) {
        return nullptr;
    }
    check(code);
    // The module's own object, stored by setData.
    return const_cast<void*>(data);
}

bool PamWrapperImpl::isGreeter() const
{
    const std::string name = service();
    return name == "fly-dm" || name == "lightdm";
}

void PamWrapperImpl::setItem(const void* const* value, int itemType)
{
    check(pam_set_item(handle(), itemType, *value));
}

void PamWrapperImpl::clearItem(int itemType)
{
    check(pam_set_item(handle(), itemType, nullptr));
}

std::string PamWrapperImpl::user()
{
    const char* given = nullptr;
    check(pam_get_user(handle(), &given, nullptr));
    if (given == nullptr) {
        throw PamCodeException(PAM_USER_UNKNOWN, handle());
    }
    // Copied now because setting PAM_USER below replaces the item that given points to.
    const std::string name = given;
    const struct passwd* entry = ::getpwnam(given);
    // A name missing from the passwd database is returned as typed; passwd() is where it becomes
    // an error. An exact match needs no item update.
    if (entry == nullptr || name == entry->pw_name) {
        return name;
    }
    // A directory service may answer with the account's own spelling;
    // the later modules of the stack get that one.
    std::string canonical = entry->pw_name;
    try {
        // setItem wants the address of a pointer, hence the extra variable. libpam keeps its own
        // copy of the string, so canonical may go out of scope.
        const void* value = canonical.c_str();
        setItem(&value, PAM_USER);
        return canonical;
    } catch (...) {
        // Failing to store the spelling does not fail the logon: the typed name is returned, so
        // the result still agrees with PAM_USER. The log line reads "Can't set canonicalized
        // username: reason", or ends before the colon when there is no reason.
        constexpr const char* failed = "Can't set canonicalized username";
        const std::string why = Kestrix::currentExceptionMessage("");
        Kestrix::logger().logInfo(why.empty() ? std::string(failed) : failed + (": " + why));
        return name;
    }
}

struct passwd PamWrapperImpl::passwd()
{
    const std::string name = user();
    const struct passwd* entry = pam_modutil_getpwnam(handle(), name.c_str());
    if (entry == nullptr) {
        throw Kestrix::unknownUser();
    }
    return *entry;
}

std::string PamWrapperImpl::desktop() const
{
    const char* desktop = pam_getenv(handle(), "XDG_CURRENT_DESKTOP");
    if (desktop != nullptr && *desktop != '\0') {
        return desktop;
    }
    // Only an unset or empty variable gets here: under "fly-dm" the result is "fly", under
    // "lightdm" it is empty.
    return service() == "fly-dm" ? "fly" : "";
}

void PamWrapperImpl::message(int style, std::string_view text) noexcept
{
    try {
        // A string_view need not end in a null byte, which the %s below relies on. Passing the
        // text as an argument keeps a percent sign in it from being read as a format.
        const std::string shown(text);
        if (pam_prompt(handle(), style, nullptr, "%s", shown.c_str()) == PAM_SUCCESS) {
            return;
        }
    } catch (...) {
    }
    // Reached both when the conversation refuses the message and when something throws.
    std::this_thread::sleep_for(kUnshownMessageDelay);
}

void PamWrapperImpl::info(std::string_view text) noexcept
{
    message(PAM_TEXT_INFO, text);
}

void PamWrapperImpl::error(std::string_view text) noexcept
{
    message(PAM_ERROR_MSG, text);
}

void PamWrapperImpl::saveLoginInfo(uid_t uid, const Kestrix::LastLoginInfo& info)
{
    if (!Kestrix::writeLoginInfo(info, uid)) {
        // Not root, and the session has no record file that only root can
        // make (its logon never ran the module as root): the session's
        // event monitor follows what it followed before.
        Kestrix::logger().logInfo("no login info file for uid " + std::to_string(uid) +
                                  " to write the token into: only root can create it");
    }
}

void PamWrapperImpl::removeLoginInfo(uid_t uid)
{
    Kestrix::removeLoginInfo(uid);
}

std::string PamWrapperImpl::service() const
{
    const void* name = nullptr;
    check(pam_get_item(handle(), PAM_SERVICE, &name));
    if (name == nullptr) {
        throw PamCodeException(PAM_BAD_ITEM, handle());
    }
    return static_cast<const char*>(name);
}

Utils::SecureString PamWrapperImpl::promptPin(bool oldPin)
{
    // Under sudo the prompt names the account, so this path also runs the user lookup and can fail
    // with its errors.
    const std::string prompt = service() == "sudo" ? Kestrix::trFormat("[sudo] PIN-code for %1%: ", user())
                                                   : Kestrix::tr("PIN-code: ");
    // Points into libpam's item, which is not ours to free; the return makes a copy that outlives
    // clearAuthTok.
    const char* pin = nullptr;
    check(pam_get_authtok(handle(), oldPin ? PAM_OLDAUTHTOK : PAM_AUTHTOK, &pin, prompt.c_str()));
    if (pin == nullptr) {
        throw PamCodeException(PAM_AUTHTOK_ERR, handle());
    }
    return Utils::SecureString(pin);
}

Utils::SecureString PamWrapperImpl::promptNewPin()
{
    const std::string first = Kestrix::tr("New PIN-code: ");
    const std::string second = Kestrix::tr("Retype new PIN-code: ");
    PamAnswer pin;
    check(pam_prompt(handle(), PAM_PROMPT_ECHO_OFF, pin.receiver(), "%s", first.c_str()));
    requireAnswer(pin);
    PamAnswer retyped;
    check(pam_prompt(handle(), PAM_PROMPT_ECHO_OFF, retyped.receiver(), "%s", second.c_str()));
    requireAnswer(retyped);
    // The comparison is exact and case-sensitive. The answers are read by direct prompts, so
    // neither PAM_AUTHTOK nor PAM_OLDAUTHTOK is set or consulted here.
    if (std::strcmp(pin.get(), retyped.get()) != 0) {
        constexpr const char* mismatch = "PIN-codes don't match";
        throw PamCodeException(mismatch, Kestrix::tr(mismatch), PAM_TRY_AGAIN);
    }
    return Utils::SecureString(pin.get());
}

std::string PamWrapperImpl::promptTokenId()
{
    // Untranslated: the graphical logon recognises this very text.
    PamAnswer answer;
    check(pam_prompt(handle(), PAM_PROMPT_ECHO_ON, answer.receiver(), "%s", "Token Id: "));
    // A missing answer counts as a conversation error here, not as an aborted PIN change.
    if (answer.get() == nullptr) {
        throw PamCodeException(PAM_CONV_ERR, handle());
    }
    return answer.get();
}

void PamWrapperImpl::clearAuthTok()
{
    // A null value unsets the item, so the next promptPin for PAM_AUTHTOK has to ask again.
    clearItem(PAM_AUTHTOK);
}

} // namespace Pam::details
