#include "primitives/look/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a global function, so it must be called outside any
// namespace.
static void initKestrixGuiResources() { Q_INIT_RESOURCE(kestrix_gui); }

namespace Primitives {

void registerResources()
{
    static const bool registered = [] {
        initKestrixGuiResources();
        return true;
    }();
    (void)registered;
}

} // namespace Primitives
