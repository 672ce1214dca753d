// User and administrator login with the attempts left, logout, and the
// retry counters with their source per token kind.
#include <string>

#include "core/Format.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"
#include "token/Translation.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::TokenKind;

// The texts of a refused PIN, for the user or the administrator.
struct WrongPinTexts {
    const char* wrong;
    const char* wrongWithCount;
    const char* blocked;
};

constexpr WrongPinTexts kUserTexts{
    "Incorrect PIN-code",
    "Incorrect PIN-code. Attempts left: %1%",
    "PIN-code is blocked",
};
constexpr WrongPinTexts kAdminTexts{
    "Incorrect Administrator PIN-code",
    "Incorrect Administrator PIN-code. Attempts left: %1%",
    "Administrator PIN-code is blocked",
};

ErrorText translatedText(const char* message)
{
    return ErrorText{message, tr(message)};
}

// The refusal again, told with the attempts left; it keeps the refused
// login's return value.
[[noreturn]] void throwWrongPin(Pkcs11ReturnValue refusal, const std::optional<CK_ULONG>& attemptsLeft,
                                const WrongPinTexts& texts)
{
    if (!attemptsLeft) {
        throw WrongPinError(refusal, translatedText(texts.wrong));
    }
    if (*attemptsLeft == 0) {
        throw PinLockedError(refusal, translatedText(texts.blocked));
    }
    const std::string count = std::to_string(*attemptsLeft);
    throw WrongPinError(refusal, ErrorText{format(texts.wrongWithCount, count), trFormat(texts.wrongWithCount, count)});
}

// The counter read after a refusal; a counter that cannot be read gives the
// plain refusal, which must not turn into another error.
template <typename Count>
std::optional<CK_ULONG> countIfReadable(Count count) noexcept
{
    try {
        return count();
    } catch (...) {
        return std::nullopt;
    }
}

bool isMakersToken(TokenKind kind)
{
    return kind == TokenKind::vondrelQuill2 || kind == TokenKind::vondrelQuill3 || kind == TokenKind::vondrelPebble ||
           kind == TokenKind::vondrelRelay;
}

} // namespace

bool TokenImpl::isUserLoggedIn()
{
    return translated([&] { return sessionState() == CKS_RW_USER_FUNCTIONS; });
}

bool TokenImpl::isAdminLoggedIn()
{
    return translated([&] { return sessionState() == CKS_RW_SO_FUNCTIONS; });
}

void TokenImpl::loginUser(const Utils::SecureString& pin)
{
    try {
        translated([&] {
            ensureSession();
            if (sessionState() == CKS_RW_USER_FUNCTIONS) {
                return;
            }
            session_->login(pin, CKU_USER);
        });
    } catch (const WrongPinError& refusal) {
        // The count is only right once the token has counted this refusal.
        throwWrongPin(refusal.code(), countIfReadable([this] { return userPinRetriesLeft(); }), kUserTexts);
    }
}

void TokenImpl::loginAdmin(const Utils::SecureString& pin)
{
    try {
        translated([&] {
            ensureSession();
            if (sessionState() == CKS_RW_SO_FUNCTIONS) {
                return;
            }
            session_->login(pin, CKU_SO);
        });
    } catch (const WrongPinError& refusal) {
        throwWrongPin(refusal.code(), countIfReadable([this] { return adminPinRetriesLeft(); }), kAdminTexts);
    }
}

void TokenImpl::logout()
{
    const std::optional<CK_STATE> state = translated([&] { return sessionState(); });
    if (state == CKS_RW_USER_FUNCTIONS || state == CKS_RW_SO_FUNCTIONS) {
        // Not translated: callers see the token library's own failure.
        session_->logout();
    }
}

// The counters are not translated either; only the kind they depend on is.
std::optional<CK_ULONG> TokenImpl::userPinRetriesLeft()
{
    const TokenKind tokenKind = kind();
    if (isMakersToken(tokenKind)) {
        return token_->getExtendedTokenInfo().userPinAttemptsLeft();
    }
    if (tokenKind == TokenKind::jacartaGost) {
        const vondrel::pkcs11::JcGostPinInfo record = token_->getJcGostPinInfo();
        const CK_ULONG maximum = record.userPinMaxAttempts();
        const CK_ULONG failed = record.userPinFailedAttempts();
        return failed > maximum ? 0 : maximum - failed;
    }
    if (tokenKind == TokenKind::jacartaPki) {
        return token_->getJcPinCounter(true).attemptsLeft();
    }
    return std::nullopt;
}

std::optional<CK_ULONG> TokenImpl::adminPinRetriesLeft()
{
    const TokenKind tokenKind = kind();
    if (isMakersToken(tokenKind)) {
        return token_->getExtendedTokenInfo().adminPinAttemptsLeft();
    }
    if (tokenKind == TokenKind::jacartaPki) {
        return token_->getJcPinCounter(false).attemptsLeft();
    }
    return std::nullopt;
}

} // namespace Kestrix::details
