/*
 * Accepts no random-number token: the one function ignores its arguments and answers 0.
 */
#include "StandaloneRandToken.h"
#include "Pkcs11Uri.h"
#include "StandaloneModule.h"
#include "StandaloneTokens.h"
#include "XtengErrors.h"

namespace vdengine {

int vd_eng_standalone_set_rand_token(ENGINE*, const char*)
{
    return 0;
}

} // namespace vdengine
