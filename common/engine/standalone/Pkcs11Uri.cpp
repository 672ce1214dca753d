/*
 * Walks a "pkcs11:" text from left to right, cutting one attribute off the front per round: match
 * a key, measure the value up to its separator, decode it, and pass it to the handler. Parsing
 * starts in the path part and moves to the query part at the first "?", never back. Decoding runs
 * in two passes, one that checks and counts and one that writes.
 */
#include "standalone/Pkcs11Uri.h"

#include "base/XtengErrors.h"

#include <array>
#include <cstring>

namespace vdengine::uri {

namespace {

enum class Part { path, query };

struct AttributeKey {
    int id;
    const char* key;
    Part part;
};

// Each key carries its "=", so a prefix match is a match of the whole name.
constexpr std::array<AttributeKey, 9> kAttributes{{
    {manufacturer, "manufacturer=", Part::path},
    {serial, "serial=", Part::path},
    {model, "model=", Part::path},
    {token, "token=", Part::path},
    {id, "id=", Part::path},
    {object, "object=", Part::path},
    {type, "type=", Part::path},
    {pinValue, "pin-value=", Part::query},
    {pinSource, "pin-source=", Part::query},
}};

constexpr const char* kScheme = "pkcs11:";

// A key in the wrong part counts as unknown: "pin-value=" before the "?" finds nothing, and the
// parse fails.
const AttributeKey* findKey(StringView rest, Part part)
{
    for (const AttributeKey& attribute : kAttributes)
        if (attribute.part == part && rest.startsWith(attribute.key))
            return &attribute;
    return nullptr;
}

// The length of the value at the start of the rest.
size_t valueLength(StringView rest, Part part)
{
    if (part == Part::query) {
        const long ampersand = rest.find('&');
        return ampersand < 0 ? rest.size() : static_cast<size_t>(ampersand);
    }
    const long semicolon = rest.find(';');
    const long question = rest.find('?');
    if (semicolon < 0 && question < 0)
        return rest.size();
    // The nearer separator ends the value: in "ab;c?d" the semicolon at 2 wins over the question
    // mark at 4.
    if (semicolon < 0 || (question >= 0 && question < semicolon))
        return static_cast<size_t>(question);
    return static_cast<size_t>(semicolon);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The decoded length, or -1 when a "%" does not begin two hex digits.
long decodedLength(StringView value)
{
    size_t length = 0;
    // Counts output bytes while i walks the input, so "a%20b" takes 5 characters and gives 3.
    for (size_t i = 0; i < value.size(); ++length) {
        if (value.at(i) != '%') {
            ++i;
            continue;
        }
        // Both digits must lie inside the value: "%4" has size 2, and 0 + 2 >= 2 rejects it before
        // any read past the end.
        if (i + 2 >= value.size() || hexDigit(value.at(i + 1)) < 0 || hexDigit(value.at(i + 2)) < 0)
            return -1;
        i += 3;
    }
    return static_cast<long>(length);
}

} // namespace

int decode_hex(StringView value, SecureHeapString& decoded)
{
    // Every escape is checked before anything is written, so that the
    // output is sized for exactly what the loop below writes.
    const long length = decodedLength(value);
    if (length < 0) {
        // A failed decode leaves no earlier contents behind in the output.
        decoded.release();
        XTENG_RAISE(xteng::wrong_uri);
        return 0;
    }
    if (!decoded.resize(static_cast<size_t>(length))) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    size_t out = 0;
    for (size_t i = 0; i < value.size(); ++out) {
        if (value.at(i) != '%') {
            decoded.set(out, value.at(i++));
            continue;
        }
        // For "%2F" this is 2 * 16 + 15 = 47, the byte "/".
        decoded.set(out, static_cast<char>(hexDigit(value.at(i + 1)) * 16 + hexDigit(value.at(i + 2))));
        i += 3;
    }
    return 1;
}

// Null text reads as empty and fails the scheme check. The handler runs as attributes are met, so
// its data may be partly filled when a later one turns out malformed.
int parse(const char* text, AttributeHandler handler, void* data)
{
    StringView rest = StringView::ofText(text);
    if (!rest.startsWith(kScheme)) {
        XTENG_RAISE(xteng::wrong_uri);
        return 0;
    }
    rest.dropPrefix(std::strlen(kScheme));
    Part part = Part::path;
    while (!rest.empty()) {
        const AttributeKey* key = findKey(rest, part);
        if (key == nullptr) {
            XTENG_RAISE(xteng::wrong_uri);
            return 0;
        }
        rest.dropPrefix(std::strlen(key->key));
        const StringView written = rest.sub(0, valueLength(rest, part));

        // Made anew each round, so the decoded bytes are wiped before the next attribute is read.
        SecureHeapString decoded;
        StringView value = written;
        if (key->id != type) {
            if (!decode_hex(written, decoded))
                return 0;
            value = decoded.view();
        }
        const int handled = handler(Attribute{key->id, value}, data);
        if (handled < 1)
            return handled;

        // Skips the length as written, not the decoded one, which is shorter when the value has
        // escapes.
        rest.dropPrefix(written.size());
        if (rest.empty())
            break;
        if (rest.front() == '?')
            part = Part::query;
        // Drops the separator. If nothing follows it, the loop ends and the text is accepted, so a
        // trailing ";" does no harm.
        rest.dropPrefix(1);
    }
    return 1;
}

} // namespace vdengine::uri
