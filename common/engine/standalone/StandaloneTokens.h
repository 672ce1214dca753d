// The tokens the standalone mode chooses from: the slots with a token, each
// with its CK_TOKEN_INFO, filtered by the token attributes of a URI.
#pragma once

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
    TokenList() = default;
    TokenList(const TokenList&) = delete;
    TokenList& operator=(const TokenList&) = delete;
    TokenList(TokenList&& other) noexcept;
    TokenList& operator=(TokenList&& other) noexcept;
    ~TokenList();

    size_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    const TokenRecord& operator[](size_t index) const { return records_[index]; }

    // Keeps the records that match the attribute, in their order. 0 when
    // the attribute names no token field (unsupported_attr_type raised).
    int filter(const uri::Attribute& attribute);

private:
    friend int get_devices(CK_FUNCTION_LIST_PTR functions, TokenList& list);

    TokenRecord* records_ = nullptr;
    size_t count_ = 0;
};

// The slots with a token present. 0 with the reason raised (list emptied).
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
