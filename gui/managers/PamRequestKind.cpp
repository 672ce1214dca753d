/*
 * Sorts a prompt through a chain of early returns, comparing its text with known prompts and, for
 * every kind but the two factors and the token id, also searching a lowercase copy for whole
 * keywords.
 */
#include "managers/PamRequestKind.h"

#include <QRegExp>

#include "core/PamPrompts.h"

namespace Managers {

namespace {

// QRegExp's word boundary counts Cyrillic letters as word characters, which
// the Russian keywords need.
bool containsWord(const QString& lowered, const char* pattern)
{
    // Matches anywhere in the text. The patterns are lowercase, so the caller must pass lowered
    // text.
    return QRegExp(QString::fromUtf8(pattern)).indexIn(lowered) != -1;
}

} // namespace

PamRequestKind classifyPamRequest(const QString& prompt)
{
    // Owns the bytes that text points to, so it must outlive the tests below.
    const QByteArray utf8 = prompt.toUtf8();
    const char* text = utf8.constData();
    const QString lowered = prompt.toLower();

    if (Pam::isLoginPrompt(text) || containsWord(lowered, "\\b(username|login|пользователь)\\b")) {
        return PamRequestKind::Login;
    }
    // "Re-enter new password" also contains "new" and would count as the first entry if the next
    // test ran before this one.
    if (Pam::isRetypeNewPasswordPrompt(text) || Pam::isRetypeNewPinPrompt(text)
        || containsWord(lowered, "\\b((re-?(enter|type|peat))|again|повторите|еще|ещё)\\b")) {
        return PamRequestKind::NewAuthTokConfirm;
    }
    if (Pam::isNewPasswordPrompt(text) || Pam::isNewPinPrompt(text) || containsWord(lowered, "\\b(new|новый)\\b")) {
        return PamRequestKind::NewAuthTok;
    }
    if (Pam::isCurrentPasswordPrompt(text) || containsWord(lowered, "\\b(old|current|текущий)\\b")) {
        return PamRequestKind::OldAuthTok;
    }
    if (Pam::isFirstFactorPrompt(text)) {
        return PamRequestKind::FirstFactorAuthTok;
    }
    if (Pam::isSecondFactorPrompt(text)) {
        return PamRequestKind::Otp;
    }
    // "Current password" contains "password" too, so this broad test has to follow the change
    // prompts.
    if (Pam::isPinPrompt(text) || Pam::isPasswordPrompt(text) || containsWord(lowered, "\\b(password|пароль)\\b")) {
        return PamRequestKind::AuthTok;
    }
    // The suite's module asks exactly this; other spellings are not its.
    if (prompt == QLatin1String("Token Id: ")) {
        return PamRequestKind::TokenId;
    }
    return PamRequestKind::Unknown;
}

} // namespace Managers
