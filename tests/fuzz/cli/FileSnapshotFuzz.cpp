// The journal of an interrupted configure, reconfigure or unconfigure as
// the next run reads it: any bytes are refused with an error or read as a
// snapshot whose every entry lies inside its places, and that writes back
// as the same text.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "configurators/FileSnapshot.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Kestrix;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const FileSnapshot snapshot = FileSnapshot::parse(text, "/var/lib/journal");
        const std::string written = snapshot.text();
        check(FileSnapshot::parse(written, "/var/lib/journal").text() == written);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
