/*
 * Holds just the out-of-line destructor of the abstract keyboard manager.
 */
#include "managers/KeyBoardManager.h"

namespace Managers {

KeyBoardManager::~KeyBoardManager() = default;

} // namespace Managers
