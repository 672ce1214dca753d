// What a PAM prompt asks for, told from its text: the prompts of Linux-PAM,
// of sssd's PAM module and of the suite's own module, in English and in the
// language the process runs in. Whole texts are compared, byte for byte.
#pragma once

namespace Pam {

bool isLoginPrompt(const char* prompt);
bool isPasswordPrompt(const char* prompt);
bool isPinPrompt(const char* prompt);
bool isNewPinPrompt(const char* prompt);
bool isRetypeNewPinPrompt(const char* prompt);
bool isFirstFactorPrompt(const char* prompt);
bool isSecondFactorPrompt(const char* prompt);
bool isNewPasswordPrompt(const char* prompt);
bool isRetypeNewPasswordPrompt(const char* prompt);
bool isCurrentPasswordPrompt(const char* prompt);

} // namespace Pam
