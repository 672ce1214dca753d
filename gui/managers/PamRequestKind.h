// What a PAM prompt asks for, told from its wording. Prompts are never
// parsed: they are compared with the known prompts of Linux-PAM, sssd and
// the suite's module and their translations, and failing that searched
// for English and Russian keywords.
#pragma once

#include <QString>

namespace Managers {

enum class PamRequestKind {
    Unknown = 0,
    Login = 1,
    AuthTok = 2,
    FirstFactorAuthTok = 3,
    NewAuthTok = 4,
    NewAuthTokConfirm = 5,
    OldAuthTok = 6,
    Otp = 7,
    TokenId = 8,
};

// The first test that holds decides, so a prompt naming the user wins over
// everything, a repeat prompt over a new-secret one, a new-secret prompt
// over an old-secret one and every change prompt over the logon ones.
PamRequestKind classifyPamRequest(const QString& prompt);

} // namespace Managers
