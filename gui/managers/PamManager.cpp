/*
 * Supplies the destructor and a finishLogin that does nothing unless overridden.
 */
#include "managers/PamManager.h"

namespace Managers {

PamManager::~PamManager() = default;

void PamManager::finishLogin() {}

} // namespace Managers
