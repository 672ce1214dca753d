// The singleton's life and the queries that every application answers on
// top of its token list: lookups by identifier and the only token.
#include "token/Application.h"

#include <iostream>
#include <stdexcept>

#include "core/Format.h"
#include "token/ApplicationImpl.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"
#include "utils/ConsoleColor.h"

namespace Kestrix {

namespace {

// The maker's token identifiers are ten decimal digits with leading zeros.
constexpr std::size_t kPaddedTokenIdLength = 10;

constexpr const char* kNoTokens = "No tokens found";
constexpr const char* kTokenIdNotFound = "Token with provided token ID was not found";

// Destroyed at exit too, so that a library unloaded with the object still
// alive takes its engine out of the crypto library first.
constinit std::unique_ptr<Application> current;

TokenNotPresent translatedTokenNotPresent(const char* message)
{
    return TokenNotPresent(CKR_TOKEN_NOT_PRESENT, ErrorText{message, tr(message)});
}

} // namespace

bool Application::isCreated() noexcept
{
    return current != nullptr;
}

void Application::create()
{
    if (current) {
        // Replacing it would stop the engine under the object's users.
        throw std::logic_error("The application object exists already");
    }
    current = std::make_unique<details::ApplicationImpl>();
}

Application& Application::instance()
{
    if (!isCreated()) {
        create();
    }
    return *current;
}

void Application::destroy() noexcept
{
    current.reset();
}

std::shared_ptr<Token> Application::token(const std::string& tokenId)
{
    const Tokens present = tokens();
    if (present.empty()) {
        throw translatedTokenNotPresent(kNoTokens);
    }
    for (const std::shared_ptr<Token>& candidate : present) {
        if (candidate->id() == tokenId) {
            return candidate;
        }
    }
    if (tokenId.size() >= kPaddedTokenIdLength) {
        throw translatedTokenNotPresent(kTokenIdNotFound);
    }
    return token(std::string(kPaddedTokenIdLength - tokenId.size(), '0') + tokenId);
}

std::shared_ptr<Token> Application::singleToken()
{
    const Tokens present = tokens();
    if (present.empty()) {
        throw TokenNotPresent(CKR_TOKEN_NOT_PRESENT, kNoTokens);
    }
    if (present.size() == 1) {
        return present.front();
    }
    std::string lines;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (i != 0) {
            lines += '\n';
        }
        lines += "Token #" + std::to_string(i + 1) + ": " + present[i]->id();
    }
    throw TokenAmbiguity(format(
        "More than one token inserted. Option --token-id should be specified\nSelect one of these token IDs:\n%1%",
        lines));
}

const Application::Libraries& Application::pkcs11Libraries()
{
    if (!libraries_) {
        libraries_ = findPkcs11Libraries();
    }
    return *libraries_;
}

void Application::printRestartNotice()
{
    if (restartNoticePrinted_) {
        return;
    }
    std::cerr << Utils::yellow() << "WARNING: " << Utils::resetColor() << "Restart PC to apply all changes"
              << std::endl;
    restartNoticePrinted_ = true;
}

} // namespace Kestrix
