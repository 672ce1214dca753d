/*
 * Supplies the refusal shared by the base operations: raise the error, then return 0 as the
 * failure value.
 */
#include "keys/KeyObject.h"

#include "base/XtengErrors.h"

namespace vdengine {

int vd_eng_function_not_permitted()
{
    XTENG_RAISE(xteng::function_not_permitted);
    return 0;
}

int KeyObject::keyType() const
{
    return vd_eng_function_not_permitted();
}

int KeyObject::invalidate()
{
    return vd_eng_function_not_permitted();
}

} // namespace vdengine
