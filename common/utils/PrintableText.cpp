#include "PrintableText.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Utils {

namespace {

bool isC0OrDelete(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7f; }

// The second byte of a C1 character after its lead byte 0xc2.
bool isC1Tail(unsigned char byte) { return byte >= 0x80 && byte <= 0x9f; }

constexpr unsigned char kC1Lead = 0xc2;

bool mayNeedEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7f || byte == kC1Lead; }

// The first byte at or after `from` that may need an escape (a C0 byte, tab
// included, DEL or a C1 lead byte), or the text's size. Log records are
// almost always plain text, so the scan looks at 16 bytes at a time where
// it can: under load this loop is most of the log collector's own work.
std::size_t nextCandidate(std::string_view text, std::size_t from)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
#if defined(__SSE2__)
    const __m128i lastC0 = _mm_set1_epi8(0x1f);
    const __m128i del = _mm_set1_epi8(0x7f);
    const __m128i lead = _mm_set1_epi8(static_cast<char>(kC1Lead));
    for (; from + 16 <= size; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        const __m128i c0 = _mm_cmpeq_epi8(_mm_min_epu8(block, lastC0), block);
        const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(block, del), _mm_cmpeq_epi8(block, lead));
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(c0, other)));
        if (hits != 0) {
            return from + static_cast<std::size_t>(std::countr_zero(hits));
        }
    }
#endif
    while (from < size && !mayNeedEscape(bytes[from])) {
        ++from;
    }
    return from;
}

void appendEscape(std::string& printable, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789abcdef";
    printable += "\\x";
    printable += kHex[byte >> 4];
    printable += kHex[byte & 0xf];
}

} // namespace

void appendPrintable(std::string& printable, std::string_view text)
{
    std::size_t plain = 0; // start of the bytes not yet copied
    for (std::size_t i = nextCandidate(text, 0); i < text.size(); i = nextCandidate(text, i + 1)) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 =
            byte == kC1Lead && i + 1 < text.size() && isC1Tail(static_cast<unsigned char>(text[i + 1]));
        if (!isC0OrDelete(byte) && !c1) {
            continue;
        }
        printable.append(text.substr(plain, i - plain));
        appendEscape(printable, byte);
        if (c1) {
            appendEscape(printable, static_cast<unsigned char>(text[++i]));
        }
        plain = i + 1;
    }
    printable.append(text.substr(plain));
}

std::string printableText(std::string_view text)
{
    std::string printable;
    printable.reserve(text.size());
    appendPrintable(printable, text);
    return printable;
}

std::string printableLines(std::string_view text)
{
    std::string printable;
    printable.reserve(text.size());
    for (std::size_t lineEnd; (lineEnd = text.find('\n')) != std::string_view::npos;) {
        appendPrintable(printable, text.substr(0, lineEnd));
        printable += '\n';
        text.remove_prefix(lineEnd + 1);
    }
    appendPrintable(printable, text);
    return printable;
}

} // namespace Utils
