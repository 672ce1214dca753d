// The "pkcs11:" URIs (RFC 7512) the standalone mode names tokens and keys
// with: the attributes it knows, and a parser that hands each attribute, in
// the order written, to a handler.
#pragma once

#include "standalone/ByteString.h"

namespace vdengine::uri {

// The attributes in the order the parser tries them.
enum AttributeId : int {
    manufacturer = 1,
    serial = 2,
    model = 3,
    token = 4,
    id = 5,
    object = 6,
    type = 7,
    pinValue = 8,
    pinSource = 9,
};

// Percent-decoded, except for the type, which is taken as written. The
// value lives only for the handler's call.
struct Attribute {
    int id;
    StringView value;
};

// Below 1 stops the parse with that result.
using AttributeHandler = int (*)(const Attribute& attribute, void* data);

// 1 when the text is a "pkcs11:" URI whose every attribute the handler took;
// 0 with wrong_uri raised for a malformed text; else the handler's result.
int parse(const char* text, AttributeHandler handler, void* data);

// Percent-decodes the value into `decoded` (on the secure heap: PINs pass
// here). 0 with wrong_uri (or ERR_R_MALLOC_FAILURE) raised on failure.
int decode_hex(StringView value, SecureHeapString& decoded);

} // namespace vdengine::uri
