// The collector's record path, as any local user can drive it through the
// log socket: the input is cut into reads at its 0xFF bytes (a record byte
// the collector never treats specially otherwise), and every line that
// reaches the log must be one line without a control character, no longer
// than a record is allowed to be.
#include "RecordAssembler.h"
#include "utils/PrintableText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool isSafeLine(std::string_view line)
{
    for (size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
        if (byte == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80
            && static_cast<unsigned char>(line[i + 1]) <= 0x9f)
            return false;
    }
    return true;
}

void checkLine(std::string_view line)
{
    // Escapes at most quadruple a record; the cut mark comes on top.
    if (!isSafeLine(line) || line.size() > 4 * kMaxRecordSize + kCutMark.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    RecordAssembler assembler;
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\xff', start);
        if (end == std::string_view::npos)
            end = input.size();
        assembler.take(input.substr(start, end - start), checkLine);
        start = end + 1;
    }
    checkLine(Utils::printableText(input));
    return 0;
}
