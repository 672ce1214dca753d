// Version texts as the release files, token firmware and packages give
// them. Up to three NUL-separated texts: each is a version or refused with
// std::stol's exceptions; versions read have non-negative numbers, and
// their comparison is an order (reflexive, antisymmetric, transitive).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "utils/Version.h"
#include "FuzzCheck.h"

namespace {

std::optional<Utils::Version> read(const std::string& text)
{
    try {
        Utils::Version version(text);
        check(version.text == text);
        check(!version.numbers.empty());
        for (const auto number : version.numbers) {
            check(number >= 0); // '-' separates, so no part carries a sign of its own
        }
        check(version.compare(version) == 0);
        return version;
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    std::vector<Utils::Version> versions;
    for (int i = 0; i < 3 && !input.empty(); ++i) {
        if (auto version = read(input.text())) {
            versions.push_back(std::move(*version));
        }
    }
    for (const auto& a : versions) {
        for (const auto& b : versions) {
            const int ab = a.compare(b);
            check(ab >= -1 && ab <= 1);
            check(ab == -b.compare(a));
            check((ab == 0) == (a.numbers == b.numbers));
            for (const auto& c : versions) {
                if (ab <= 0 && b.compare(c) <= 0) {
                    check(a.compare(c) <= 0);
                }
            }
        }
    }
    return 0;
}
