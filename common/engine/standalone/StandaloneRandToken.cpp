#include "standalone/StandaloneRandToken.h"

#include "standalone/Pkcs11Uri.h"
#include "p11/RandMethod.h"
#include "standalone/StandaloneModule.h"
#include "standalone/StandaloneTokens.h"
#include "base/XtengErrors.h"

namespace vdengine {

namespace {

// Token attributes narrow the list; any other attribute fails the command.
int filterTokens(const uri::Attribute& attribute, void* data)
{
    return static_cast<TokenList*>(data)->filter(attribute) ? 1 : -1;
}

// The first token left, in slot-list order, even when several are.
const TokenRecord* find_rand_token(const TokenList& tokens)
{
    if (tokens.empty()) {
        XTENG_RAISE(xteng::could_not_find_token);
        return nullptr;
    }
    return &tokens[0];
}

} // namespace

int vd_eng_standalone_set_rand_token(ENGINE*, const char* uri)
{
    CK_FUNCTION_LIST_PTR functions = vd_eng_standalone_functions();
    if (functions == nullptr) {
        XTENG_RAISE(xteng::no_pkcs11_library_loaded);
        return 0;
    }
    TokenList tokens;
    if (!get_devices(functions, tokens))
        return 0;
    if (tokens.empty()) {
        XTENG_RAISE(xteng::could_not_find_token);
        return 0;
    }
    if (uri::parse(uri, filterTokens, &tokens) != 1)
        return 0;
    const TokenRecord* token = find_rand_token(tokens);
    if (token == nullptr)
        return 0;
    // Read/write, although random bytes need no more than a read-only
    // session: the engine session accepts read/write serial sessions only.
    VD_ENG_P11_SESS* session = open_session(functions, token->slot);
    if (session == nullptr)
        return 0;
    // On success the random state owns the reference.
    if (!vd_eng_rand_set_session(session)) {
        vd_eng_p11_sess_free(session);
        return 0;
    }
    return 1;
}

} // namespace vdengine
