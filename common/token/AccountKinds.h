// How an account logs on and what its session does when the token goes, with
// the JSON names the host's records and the token's users description use.
// Reading maps every unknown JSON value (of any type) to Invalid; writing
// gives null for a value outside the enumeration.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace Kestrix {

enum class AuthType : std::int32_t {
    Cert = 0,
    Passwd = 1,
    Invalid = 2,
};

enum class LoginPolicy : std::int32_t {
    None = 0,
    CertOnly = 1,
    CertAndPass = 2,
    Invalid = 3,
};

enum class DisconnectAction : std::int32_t {
    Lock = 0,
    None = 1,
    Invalid = 2,
};

// The Invalid row comes first: it is what an unmatched value maps to.
NLOHMANN_JSON_SERIALIZE_ENUM(AuthType, {
    {AuthType::Invalid, nullptr},
    {AuthType::Cert, "cert"},
    {AuthType::Passwd, "passwd"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(LoginPolicy, {
    {LoginPolicy::Invalid, nullptr},
    {LoginPolicy::None, "none"},
    {LoginPolicy::CertOnly, "certonly"},
    {LoginPolicy::CertAndPass, "certandpass"},
})

NLOHMANN_JSON_SERIALIZE_ENUM(DisconnectAction, {
    {DisconnectAction::Invalid, nullptr},
    {DisconnectAction::Lock, "lock"},
    {DisconnectAction::None, "none"},
})

} // namespace Kestrix
