// The tokens the standalone mode chooses from: the slots with a token, each
// with its CK_TOKEN_INFO, filtered by the token attributes of a URI.
#pragma once

#include "base/GrowableArray.h"
#include "standalone/Pkcs11Uri.h"
#include "vd_engine_p11.h"

#include <p11-kit/pkcs11.h>

#include <cstddef>

namespace vdengine {

struct TokenRecord {
    CK_SLOT_ID slot;
    CK_TOKEN_INFO info;
};

// Records in slot-list order, on OpenSSL's heap. Move-only.
class TokenList {
public:
    size_t count() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    const TokenRecord& operator[](size_t index) const { return records_[index]; }

    // Keeps the records that match the attribute, in their order. 0 when
    // the attribute names no token field (unsupported_attr_type raised).
    int filter(const uri::Attribute& attribute);

private:
    friend int get_devices(CK_FUNCTION_LIST_PTR functions, TokenList& list);

    GrowableArray<TokenRecord> records_;
};

// The slots with a token present. 0 with the reason raised (list emptied);
// pkcs11_device_error for a module that names more slots than it was
// given room for, or more than kMaxAnswerCount.
int get_devices(CK_FUNCTION_LIST_PTR functions, TokenList& list);

// 1 when the record's field for a token attribute (trailing blanks cut)
// is the value, 0 when not; -1 with unsupported_attr_type for any other
// attribute.
int match_token(const TokenRecord& token, const uri::Attribute& attribute);

// A read/write serial session on the slot (what an engine session takes)
// inside a new engine session that closes it with its last reference.
// Null with the reason raised; no session is left open then.
VD_ENG_P11_SESS* open_session(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot);

} // namespace vdengine
