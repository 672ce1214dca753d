/*
 * Holds the interface's virtual destructor, through which implementations can be deleted.
 */
#include "fly-dm-plugin/managers/UserManager.h"

namespace Managers {

UserManager::~UserManager() = default;

} // namespace Managers
