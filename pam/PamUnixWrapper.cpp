/*
 * Answers the nested local stack with the strong password read from the token. Construction starts
 * the transaction with handlers that give empty answers; authenticate puts the real secret in
 * place just before the client runs.
 */
#include "PamUnixWrapper.h"

#include <utility>

#include "token/StrongPassword.h"

namespace Pam {

namespace {

constexpr const char* kLocalPasswordService = "kestrix-local-passwd";

} // namespace

PamUnixWrapper::PamUnixWrapper(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc)
    : PamService(std::move(wrapper), authDesc)
{
    PamWrapper& outer = this->wrapper();
    start(kLocalPasswordService,
          {[&outer](const char* text) { outer.info(text); }, [&outer](const char* text) { outer.error(text); },
           [](const char*) { return std::string(); }, [](const char*) { return Utils::SecureString(); }});
}

void PamUnixWrapper::authenticate()
{
    const Utils::SecureString password =
        Kestrix::getStrongPassword(*authDesc().token, authDesc().tokenRecord.objectId);
    // Every prompt without echo gets the password, whatever its text; the captured copy stays with
    // the handler for later calls.
    answerSecretPrompts([password](const char*) { return password; });
    client().authenticate();
}

std::unique_ptr<PamService> makeUnixService(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc)
{
    return std::make_unique<PamUnixWrapper>(std::move(wrapper), authDesc);
}

} // namespace Pam
