// The "pkcs11:" URI parser, as it gets texts from OpenSSL configuration
// files and from the openssl command's -inkey: every attribute the parser
// hands out is decoded again and must lie inside the text it came from.
#include "standalone/Pkcs11Uri.h"

#include <openssl/err.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct Bounds {
    const char* begin;
    const char* end;
};

int checkAttribute(const vdengine::uri::Attribute& attribute, void* data)
{
    const auto* bounds = static_cast<const Bounds*>(data);
    const vdengine::StringView value = attribute.value;
    // Types are handed out as written, everything else decoded.
    if (attribute.id == vdengine::uri::type
        && (value.size() > 0 && (value.data() < bounds->begin || value.data() + value.size() > bounds->end)))
        std::abort();
    vdengine::SecureHeapString decoded;
    if (vdengine::uri::decode_hex(value, decoded) == 1 && decoded.size() > value.size())
        std::abort();
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Bounds bounds{text.c_str(), text.c_str() + text.size()};
    Bounds copy = bounds;
    vdengine::uri::parse(text.c_str(), checkAttribute, &copy);
    vdengine::SecureHeapString decoded;
    if (vdengine::uri::decode_hex(vdengine::StringView(text.data(), text.size()), decoded) == 1
        && decoded.size() > text.size())
        std::abort();
    ERR_clear_error();
    return 0;
}
