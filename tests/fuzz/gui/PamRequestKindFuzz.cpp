// The prompts of a PAM conversation as the logon screens sort them, on any
// UTF-8 text a PAM module may send: one of the known kinds, the same for
// the same prompt, and quickly, whatever its length.
#include <cstdint>

#include <QString>

#include "FuzzCheck.h"
#include "managers/PamRequestKind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString prompt = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const Managers::PamRequestKind kind = Managers::classifyPamRequest(prompt);
    check(static_cast<int>(kind) >= 0 && static_cast<int>(kind) <= static_cast<int>(Managers::PamRequestKind::TokenId));
    check(Managers::classifyPamRequest(prompt) == kind);
    return 0;
}
