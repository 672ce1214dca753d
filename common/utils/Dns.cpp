#include "utils/Dns.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "utils/Command.h"

namespace Utils {

namespace {

// dig waits a few seconds for each server it tries.
constexpr std::chrono::seconds kDigTimeLimit{60};

struct SrvRecord {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::string target; // without its final dot
};

std::optional<std::uint16_t> parseNumber(std::string_view text)
{
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Letters, digits, hyphens and underscores in labels of 1 to 63
// characters, none starting or ending with a hyphen, 253 at most in all.
bool isHostName(std::string_view name)
{
    if (name.empty() || name.size() > 253) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
            return false;
        }
        for (const char c : label) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '-' || c == '_';
            if (!allowed) {
                return false;
            }
        }
        start = dot + 1;
    }
    return true;
}

// "priority weight port target." and nothing else; the target "." says
// that the service is not offered and gives no record.
std::optional<SrvRecord> parseRecord(const std::string& line)
{
    std::istringstream fields(line);
    std::string priority, weight, port, target, rest;
    if (!(fields >> priority >> weight >> port >> target) || (fields >> rest)) {
        return std::nullopt;
    }
    const auto priorityValue = parseNumber(priority);
    const auto weightValue = parseNumber(weight);
    if (!priorityValue || !weightValue || !parseNumber(port)) {
        return std::nullopt;
    }
    if (target.back() == '.') {
        target.pop_back();
    }
    if (!isHostName(target)) {
        return std::nullopt;
    }
    return SrvRecord{*priorityValue, *weightValue, target};
}

} // namespace

std::string resolveSrvTarget(const std::string& serviceName)
{
    CommandOptions options;
    options.errors = CommandErrors::Discard;
    options.timeLimit = kDigTimeLimit;
    const CommandResult result = runCommand("dig", {"-t", "SRV", "+short", serviceName}, options);
    if (result.exitStatus != 0 || result.output.empty()) {
        return {};
    }
    return srvTargetsFromDigOutput(result.output);
}

std::string srvTargetsFromDigOutput(const std::string& output)
{
    std::vector<SrvRecord> records;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // dig's own remarks, such as a server that did not answer.
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (auto record = parseRecord(line)) {
            records.push_back(std::move(*record));
        }
    }
    // The lowest priority first; among equals the heavier weight first.
    std::stable_sort(records.begin(), records.end(), [](const SrvRecord& left, const SrvRecord& right) {
        return left.priority != right.priority ? left.priority < right.priority : left.weight > right.weight;
    });
    std::string targets;
    for (const SrvRecord& record : records) {
        if (!targets.empty()) {
            targets += '\n';
        }
        targets += record.target;
    }
    return targets;
}

} // namespace Utils
