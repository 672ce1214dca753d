/*
 * Rewrites the control characters of a record as visible escapes. appendPrintable() scans the
 * record once and copies the untouched runs between escapes in one piece each; printableRecord()
 * does the same into a fresh string.
 */
#include "RecordText.h"

namespace {

bool isC0OrDelete(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7f; }

// The second byte of a C1 character after its lead byte 0xc2.
bool isC1Tail(unsigned char byte) { return byte >= 0x80 && byte <= 0x9f; }

void appendEscape(std::string& text, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789abcdef";
    text += "\\x";
    text += kHex[byte >> 4];
    text += kHex[byte & 0xf];
}

} // namespace

void appendPrintable(std::string& text, std::string_view record)
{
    std::size_t plain = 0; // start of the bytes not yet copied
    for (std::size_t i = 0; i < record.size(); ++i) {
        const auto byte = static_cast<unsigned char>(record[i]);
        // A 0xc2 that ends the record has no second byte to judge and passes as it is.
        const bool c1 =
            byte == 0xc2 && i + 1 < record.size() && isC1Tail(static_cast<unsigned char>(record[i + 1]));
        if (!isC0OrDelete(byte) && !c1) {
            continue;
        }
        text.append(record.substr(plain, i - plain));
        appendEscape(text, byte);
        // The increment consumes the second byte, so the next run starts after the pair: C2 85
        // becomes \xc2\x85.
        if (c1) {
            appendEscape(text, static_cast<unsigned char>(record[++i]));
        }
        plain = i + 1;
    }
    text.append(record.substr(plain));
}

std::string printableRecord(std::string_view record)
{
    std::string text;
    text.reserve(record.size());
    appendPrintable(text, record);
    return text;
}
