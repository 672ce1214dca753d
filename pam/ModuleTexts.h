// Message identifiers the module uses in more than one place.
#pragma once

namespace Pam {

inline constexpr const char* kContactAdministrator = "Authentication failed. Contact the Administrator";
inline constexpr const char* kTokenRequired = "Authentication with a token is required to access this account";
inline constexpr const char* kUnknownError = "An unknown error has occurred";

} // namespace Pam
