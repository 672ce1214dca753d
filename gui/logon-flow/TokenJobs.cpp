/*
 * Does the token work behind a PIN logon and a PIN unblock, without touching widgets. Each job
 * catches what the token throws and hands it back as an exception pointer for the GUI thread to
 * log and show. An unblock takes two jobs on one token object: adminPinJob leaves the
 * administrator logged in, and unblockJob relies on that login. When a block state changes, the
 * job returns an altered copy of the selected record for the caller to publish.
 */
#include "logon-flow/TokenJobs.h"

#include "core/Format.h"
#include "core/KestrixException.h"
#include "pkcs11/TokenKind.h"
#include "token/Application.h"
#include "token/Token.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"

#include <QString>

namespace Gui {

namespace {

using vondrel::pkcs11::TokenKind;

// The record the screen shows, when it is the one of this token.
std::optional<Primitives::TokenDesc> recordOf(Kestrix::Token& token,
                                              const std::optional<Primitives::TokenDesc>& selected)
{
    if (!selected) {
        return std::nullopt;
    }
    try {
        // The selection may name another token than the one being worked on, and that token's
        // record must not receive this one's block flag.
        if (selected->id == QString::fromStdString(token.id())) {
            return selected;
        }
    } catch (...) {
        // A token that cannot say who it is updates no record.
    }
    return std::nullopt;
}

// The dialog closes when its token cannot be looked up, so no job should
// get here without one.
void requirePresent(const std::shared_ptr<Kestrix::Token>& token)
{
    if (!token) {
        throw Kestrix::TokenNotPresent(CKR_TOKEN_NOT_PRESENT,
                                       Kestrix::ErrorText{"No tokens found", Kestrix::tr("No tokens found")});
    }
}

void unblockByKind(Kestrix::Token& token)
{
    const TokenKind kind = token.kind();
    // The unblock call depends on the token kind, and a kind not listed is refused with an error;
    // a new kind has to be added here.
    switch (kind) {
    case TokenKind::vondrelQuill2:
    case TokenKind::vondrelQuill3:
    case TokenKind::vondrelPebble:
    case TokenKind::vondrelRelay:
        token.unblockUserPin();
        return;
    case TokenKind::jacartaPki:
        token.unblockJaCartaUserPin();
        return;
    default:
        throw Kestrix::KestrixException(Kestrix::trFormat("Can't unblock %1%", vondrel::pkcs11::tokenKindName(kind)));
    }
}

} // namespace

std::exception_ptr loginJob(const std::optional<std::string>& tokenId, const Utils::SecureString& pin) noexcept
{
    if (!tokenId) {
        return nullptr;
    }
    try {
        const std::shared_ptr<Kestrix::Token> token = Kestrix::Application::instance().token(*tokenId);
        // Drops any earlier login first, so that loginUser has to check this PIN; the second
        // logout leaves nobody logged in when the logon goes on to PAM.
        token->logout();
        token->loginUser(pin);
        token->logout();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

AdminPinJobResult adminPinJob(const std::shared_ptr<Kestrix::Token>& token, const Utils::SecureString& adminPin,
                              const std::optional<Primitives::TokenDesc>& selected) noexcept
{
    AdminPinJobResult result;
    try {
        requirePresent(token);
        token->logout();
        token->loginAdmin(adminPin);
        // No logout on this path: unblockJob needs the administrator's login.
        return result;
    } catch (...) {
        result.error = std::current_exception();
        const bool wrongPin = currentWrongPinError() != nullptr;
        std::optional<unsigned long> left;
        try {
            if (token) {
                left = token->adminPinRetriesLeft();
            }
        } catch (...) {
            left.reset();
        }
        // A wrong PIN with 2 tries left is not fatal; with 0 left it is, and the record is marked
        // as blocked. Other errors, such as a missing token, are fatal whatever the count.
        if (left && *left == 0) {
            result.fatal = true;
            if (auto record = recordOf(*token, selected)) {
                record->adminPinBlocked = true;
                result.updatedToken = std::move(record);
            }
        } else {
            result.fatal = !wrongPin;
        }
    }
    return result;
}

UnblockJobResult unblockJob(const std::shared_ptr<Kestrix::Token>& token, const Utils::SecureString& newPin,
                            const std::optional<Primitives::TokenDesc>& selected) noexcept
{
    UnblockJobResult result;
    try {
        requirePresent(token);
        token->initUserPin(newPin);
        unblockByKind(*token);
        if (auto record = recordOf(*token, selected)) {
            record->userPinBlocked = false;
            result.updatedToken = std::move(record);
        }
    } catch (...) {
        result.error = std::current_exception();
        // Leaves before the logout below, so the administrator's login is still there for another
        // try.
        return result;
    }
    // The administrator stays logged in only while a retry may need it. A
    // logout that fails undoes nothing of the unblock that was done.
    try {
        token->logout();
    } catch (...) {
    }
    return result;
}

const Kestrix::WrongPinError* currentWrongPinError() noexcept
{
    try {
        // A bare throw with no current exception would end the program, hence the check.
        if (std::current_exception()) {
            throw;
        }
    } catch (const Kestrix::WrongPinError& error) {
        // Points into the exception being handled, so callers may use it only inside their own
        // catch block.
        return &error;
    } catch (...) {
    }
    return nullptr;
}

} // namespace Gui
