// ldapsearch's output as the domain administrator's actions read it, and the
// LDIF and filter texts they write from directory values: any output is read
// without harm, a value written as an LDIF line reads back unchanged, and an
// escaped filter value holds no character that could change the filter.
#include <cctype>
#include <cstdint>
#include <string>

#include "configurators/Ldif.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void checkEscaped(const std::string& escaped)
{
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        check(c != '*' && c != '(' && c != ')' && c != '\0');
        if (c == '\\') {
            check(i + 2 < escaped.size() + 0 && isHex(escaped[i + 1]) && isHex(escaped[i + 2]));
            i += 2;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Kestrix::details;
    FuzzInput input(data, size);
    const std::string attribute = input.text();
    const std::string value = input.text();
    const std::string output = input.text();

    (void)findLdifValue(output, attribute);
    (void)findLdifValue(output, "dn");
    check(findLdifValue(ldifLine("dn", value), "dn") == value);
    checkEscaped(escapeLdapFilterValue(value));
    return 0;
}
