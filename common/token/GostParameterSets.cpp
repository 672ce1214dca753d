/*
 * Each identifier is a function-local static, built once on the first call, thread-safe under C++
 * rules, and returned by reference. Callers therefore share one constant vector per function,
 * which stays valid until static objects are destroyed at exit.
 */
#include "token/GostParameterSets.h"

namespace Kestrix::details {

const std::vector<std::uint8_t>& gostKeyParams256()
{
    static const std::vector<std::uint8_t> oid{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};
    return oid;
}

const std::vector<std::uint8_t>& gostDigestParams256()
{
    static const std::vector<std::uint8_t> oid{0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02};
    return oid;
}

const std::vector<std::uint8_t>& gostKeyParams512()
{
    static const std::vector<std::uint8_t> oid{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01};
    return oid;
}

const std::vector<std::uint8_t>& gostDigestParams512()
{
    static const std::vector<std::uint8_t> oid{0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x03};
    return oid;
}

} // namespace Kestrix::details
