// What "dig -t SRV +short" prints, as the domain configurators read it:
// every target given is the target field, without its final dot, of a
// well-formed record line (priority, weight, port, target) of the output;
// dig's remarks and malformed lines give nothing, and no more targets come
// out than record lines went in.
#include <algorithm>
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

bool isNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "10 100 389 dc1.example.com." gives "dc1.example.com.".
bool recordTarget(const std::string& line, std::string& target)
{
    std::istringstream fields(line);
    std::string priority, weight, port, rest;
    if (!(fields >> priority >> weight >> port >> target) || (fields >> rest)) {
        return false;
    }
    return isNumber(priority) && isNumber(weight) && isNumber(port) && !target.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string output(reinterpret_cast<const char*>(data), size);
    const std::string targets = Utils::srvTargetsFromDigOutput(output);
    std::vector<std::string> recordTargets;
    for (const std::string& line : linesOf(output)) {
        std::string target;
        if (!line.empty() && line.front() != ';' && recordTarget(line, target)) {
            if (target.back() == '.') {
                target.pop_back();
            }
            recordTargets.push_back(target);
        }
    }
    if (targets.empty()) {
        return 0;
    }
    const auto pieces = piecesOf(targets);
    check(pieces.size() <= recordTargets.size());
    for (const std::string& piece : pieces) {
        check(!piece.empty() && piece.back() != '.');
        check(std::find(recordTargets.begin(), recordTargets.end(), piece) != recordTargets.end());
    }
    return 0;
}
