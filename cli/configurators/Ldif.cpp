/*
 * Turns LDIF output into single values and single values into LDIF lines or filter text. Reading
 * goes through unfoldedLines first, then the attribute match, then decodeBase64 where the line has
 * a double colon. Writing asks isSafeLdifValue whether the value can stand as it is and otherwise
 * goes through encodeBase64. The functions share no state apart from the constant alphabet, which
 * serves both directions.
 */
#include "Ldif.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <vector>

namespace Kestrix::details {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c)
{
    // The bound of 64 leaves out the array's closing null, so a null character gives -1, as the
    // padding sign does.
    for (int digit = 0; digit < 64; ++digit) {
        if (kBase64Alphabet[digit] == c) {
            return digit;
        }
    }
    return -1;
}

// Blanks skipped; anything else that is no base64 digit ends the value.
std::string decodeBase64(const std::string& text)
{
    std::string decoded;
    unsigned bits = 0;
    int bitCount = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        const int digit = base64Digit(c);
        if (digit < 0) {
            break;
        }
        bits = (bits << 6) | static_cast<unsigned>(digit);
        bitCount += 6;
        // At most 12 bits are pending here, and older ones shifted out of the top no longer
        // matter. For "QQ==" the two digits 16 and 16 make 1040; shifted right by 4 that is 65,
        // "A", and the 4 bits left over are dropped.
        if (bitCount >= 8) {
            bitCount -= 8;
            decoded += static_cast<char>((bits >> bitCount) & 0xFF);
        }
    }
    return decoded;
}

std::string encodeBase64(const std::string& text)
{
    std::string encoded;
    unsigned bits = 0;
    int bitCount = 0;
    for (const char c : text) {
        // Without the cast a negative char would be sign-extended and overwrite the bits still
        // pending.
        bits = (bits << 8) | static_cast<unsigned char>(c);
        bitCount += 8;
        while (bitCount >= 6) {
            bitCount -= 6;
            encoded += kBase64Alphabet[(bits >> bitCount) & 0x3F];
        }
    }
    // The last bits are filled up with zeros on the right: "A" (65) gives 16, "Q", and leaves 2
    // bits, which become 16 again; padding then makes "QQ==".
    if (bitCount > 0) {
        encoded += kBase64Alphabet[(bits << (6 - bitCount)) & 0x3F];
    }
    while (encoded.size() % 4 != 0) {
        encoded += '=';
    }
    return encoded;
}

// The output's lines with every continuation line (one leading blank)
// joined to the line before it.
std::vector<std::string> unfoldedLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Only one blank is dropped, so further blanks stay part of the value: "cn: ab" followed
        // by " cd" becomes "cn: abcd". A first line with a leading blank has nothing to join and
        // stands alone.
        if (!line.empty() && line.front() == ' ' && !lines.empty()) {
            lines.back().append(line, 1);
        } else {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

bool isSafeLdifValue(const std::string& value)
{
    if (!value.empty() && (value.front() == ' ' || value.front() == ':' || value.front() == '<')) {
        return false;
    }
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte == '\n' || byte == '\r' || byte > 0x7F) {
            return false;
        }
    }
    // A trailing blank also forces base64, while an empty value passes as plain.
    return value.empty() || value.back() != ' ';
}

} // namespace

std::string findLdifValue(const std::string& output, const std::string& attribute)
{
    // The colon belongs to the match, so "cn" does not find "cnx: ..."; case must agree too.
    const std::string prefix = attribute + ":";
    for (const auto& line : unfoldedLines(output)) {
        if (!line.starts_with(prefix)) {
            continue;
        }
        std::string rest = line.substr(prefix.size());
        const bool base64 = !rest.empty() && rest.front() == ':';
        if (base64) {
            rest.erase(0, 1);
        }
        // For blanks alone the search returns npos and the whole rest is erased; the loop then
        // goes on to a later line of the same attribute.
        rest.erase(0, rest.find_first_not_of(' '));
        if (rest.empty()) {
            continue;
        }
        return base64 ? decodeBase64(rest) : rest;
    }
    return {};
}

std::string ldifLine(const std::string& attribute, const std::string& value)
{
    if (isSafeLdifValue(value)) {
        return attribute + ": " + value + "\n";
    }
    return attribute + ":: " + encodeBase64(value) + "\n";
}

// Each input character is looked at once, so the backslashes added here are not escaped again:
// "a*b" becomes "a\2ab".
std::string escapeLdapFilterValue(const std::string& value)
{
    std::string escaped;
    for (const char c : value) {
        switch (c) {
        case '*':
        case '(':
        case ')':
        case '\\':
        case '\0': {
            // Room for the backslash, two hex digits and the closing null.
            std::array<char, 4> hex{};
            std::snprintf(hex.data(), hex.size(), "\\%02x", static_cast<unsigned char>(c));
            escaped += hex.data();
            break;
        }
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace Kestrix::details
