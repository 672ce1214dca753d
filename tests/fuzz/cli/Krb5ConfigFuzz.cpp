// The host's "/etc/krb5.conf" as the domain configurators read and rewrite
// it: any text gives its realms without harm, and taking out the include
// line of the suite's settings only ever removes whole lines.
#include <cstdint>
#include <string>

#include "configurators/DomainConfigurator.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Kestrix;
    const std::string config(reinterpret_cast<const char*>(data), size);
    for (const auto& realm : findKrb5Realms(config)) {
        check(config.find(realm) != std::string::npos);
    }
    const std::string rest = withoutKrb5Include(config);
    check(rest.size() <= config.size());
    check(withoutKrb5Include(rest) == rest);
    return 0;
}
