// What "dig -t SRV +short" prints, as the domain configurators read it:
// every line of the result is the end of its line of output, a
// well-formed record line (priority, weight, port, target) gives its
// target, and only the last target loses its final dot.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "utils/Dns.h"
#include "FuzzCheck.h"

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> piecesOf(const std::string& text)
{
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == '\n') {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "10 100 389 dc1.example.com." gives "dc1.example.com.".
bool recordTarget(const std::string& line, std::string& target)
{
    std::istringstream fields(line);
    std::string priority, weight, port;
    if (!std::getline(fields, priority, ' ') || !std::getline(fields, weight, ' ')
        || !std::getline(fields, port, ' ') || !std::getline(fields, target)) {
        return false;
    }
    return isNumber(priority) && isNumber(weight) && isNumber(port) && !target.empty()
           && target.find(' ') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string output(reinterpret_cast<const char*>(data), size);
    const std::string targets = Utils::srvTargetsFromDigOutput(output);
    const auto lines = linesOf(output);
    const auto pieces = piecesOf(targets);
    if (lines.empty()) {
        check(targets.empty());
        return 0;
    }
    check(pieces.size() <= lines.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        check(endsWith(lines[i], pieces[i]) || (last && endsWith(lines[i], pieces[i] + ".")));
        std::string target;
        if (recordTarget(lines[i], target)) {
            check(pieces[i] == target || (last && pieces[i] + "." == target));
        }
    }
    return 0;
}
