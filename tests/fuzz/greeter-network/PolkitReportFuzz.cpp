// pkaction's verbose report as the greeter reads it for its network panel:
// any text. Whatever grants the action with a seat or without one still
// grants it with text added around it, and a report without a "yes" never
// grants anything.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "fly-dm-plugin/network/PolkitReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::string report = input.rest();
    for (const bool hasSeat : {true, false}) {
        const bool allowed = Utils::Network::reportAllows(report, hasSeat);
        if (allowed) {
            check(Utils::Network::reportAllows("header\n" + report + "\nfooter", hasSeat));
        }
        std::string lower;
        for (const char c : report) {
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (lower.find('y') == std::string::npos) {
            check(!allowed);
        }
    }
    return 0;
}
