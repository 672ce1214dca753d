// The operations on the suite's own objects on a token that are not part of
// the token object yet (the users description). Each one fails, so that no
// caller can take a missing answer for a good one.
#include <stdexcept>
#include <string>

#include "token/TokenImpl.h"

namespace Kestrix::details {

namespace {

[[noreturn]] void unavailable(const char* operation)
{
    throw std::logic_error(std::string("Kestrix::Token::") + operation + " is not available");
}

} // namespace

void TokenImpl::deleteUsers()
{
    unavailable("deleteUsers");
}

} // namespace Kestrix::details
