/*
 * Changes a local account's password through a PAM conversation. Both entry points fill a set of
 * handlers and pass them to changePassword, which opens a client for the nested service and runs
 * one chauthtok. They differ in who answers the echo-off prompts: the caller's password or the
 * person at the terminal.
 */
#include "commands/LocalPasswordChange.h"

#include <clocale>
#include <iostream>
#include <optional>

#include "ConsoleNotices.h"
#include "SecretPrompt.h"
#include "core/PamClient.h"
#include "core/PamPrompts.h"

namespace Kestrix {

namespace {

constexpr const char* kLocalPasswordService = "kestrix-local-passwd";

void printPamError(const char* text)
{
    printRedLine(std::cerr, text);
}

void changePassword(const std::string& login, const Pam::ConversationHandlers& handlers)
{
    Pam::PamClient client(kLocalPasswordService, login, handlers);
    client.chauthtok(0);
}

// LC_ALL for the scope's life; left alone when the current value cannot
// be read.
class LocaleScope {
public:
    explicit LocaleScope(const char* locale)
    {
        if (const char* current = std::setlocale(LC_ALL, nullptr); current != nullptr) {
            // Copied before the next call, since setlocale may overwrite the string it returned.
            saved_ = current;
            std::setlocale(LC_ALL, locale);
        }
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    ~LocaleScope()
    {
        if (saved_) {
            std::setlocale(LC_ALL, saved_->c_str());
        }
    }

private:
    std::optional<std::string> saved_;
};

} // namespace

void setLocalPassword(const std::string& login, const Utils::SecureString& password)
{
    Pam::ConversationHandlers handlers;
    handlers.onTextInfo = [](const char*) {};
    handlers.onErrorMessage = printPamError;
    handlers.onPromptEchoOn = [](const char*) { return std::string(); };
    // Captured by reference, which holds because the conversation ends before this function
    // returns.
    handlers.onPromptEchoOff = [&password](const char*) { return password; };
    changePassword(login, handlers);
}

void askNewLocalPassword(const std::string& login)
{
    // Has to outlive changePassword, since the retype prompt is told apart by its text. The locale
    // is process-wide, so other threads see the change too.
    const LocaleScope untranslated("C");
    Pam::ConversationHandlers handlers;
    handlers.onTextInfo = consoleTextHandler;
    handlers.onErrorMessage = printPamError;
    handlers.onPromptEchoOn = [](const char*) { return std::string(); };
    handlers.onPromptEchoOff = [&login](const char* prompt) {
        return readSecretLine(Pam::isRetypeNewPasswordPrompt(prompt) ? std::string("Confirm new password: ")
                                                                     : "Enter new password for user " + login + ": ");
    };
    changePassword(login, handlers);
}

} // namespace Kestrix
