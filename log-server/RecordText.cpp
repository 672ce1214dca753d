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

std::string printableRecord(std::string_view record)
{
    std::string text;
    text.reserve(record.size());
    for (std::size_t i = 0; i < record.size(); ++i) {
        const auto byte = static_cast<unsigned char>(record[i]);
        if (isC0OrDelete(byte)) {
            appendEscape(text, byte);
        } else if (byte == 0xc2 && i + 1 < record.size() && isC1Tail(static_cast<unsigned char>(record[i + 1]))) {
            appendEscape(text, byte);
            appendEscape(text, static_cast<unsigned char>(record[++i]));
        } else {
            text += record[i];
        }
    }
    return text;
}
