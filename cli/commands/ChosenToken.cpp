/*
 * Asks the Application singleton for the token with the given identifier, or for its single token
 * when there is no identifier.
 */
#include "commands/ChosenToken.h"

#include "token/Application.h"

namespace Kestrix {

std::shared_ptr<Token> chosenToken(const std::optional<std::string>& tokenId)
{
    Application& application = Application::instance();
    return tokenId ? application.token(*tokenId) : application.singleToken();
}

} // namespace Kestrix
