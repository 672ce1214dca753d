// User names as the display manager, the token's account records and the
// login field give them: two NUL-separated texts (decoded as UTF-8, bad
// bytes replaced). Each splits at its first at sign into a name and a
// domain without at signs, prints back to a text that parses to an equal
// name, and compares equal to itself; two names with domains compare the
// same both ways.
#include <cstdint>

#include <QString>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "primitives/records/Username.h"

namespace {

Username parse(const std::string& bytes)
{
    const QString text = QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
    const Username user(text);
    check(!user.name.contains('@') && !user.domain.contains('@'));
    if (!text.contains('@')) {
        check(user.name == text && !user.hasDomain());
        check(user.toString() == text);
    } else {
        check(text.startsWith(user.name + '@' + user.domain));
    }
    check(user == user);
    check(user.toStdString() == user.toString().toStdString());

    const Username reparsed(user.toString());
    check(reparsed.name == user.name && reparsed.domain == user.domain);
    check(Username::toStringList({user, reparsed}) == QStringList({user.toString(), user.toString()}));
    return user;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const Username first = parse(input.text());
    const Username second = parse(input.text());
    if (first.hasDomain() && second.hasDomain()) {
        check((first == second) == (second == first));
    }
    return 0;
}
