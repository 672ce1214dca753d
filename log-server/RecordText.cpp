#include "RecordText.h"

namespace {

bool isControl(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7f; }

} // namespace

std::string printableRecord(std::string_view record)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(record.size());
    for (const char c : record) {
        const auto byte = static_cast<unsigned char>(c);
        if (isControl(byte)) {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        } else {
            text += c;
        }
    }
    return text;
}
