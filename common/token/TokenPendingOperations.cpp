// The operations on the suite's own objects on a token (certificates and key
// pairs, the users description, the signature challenge) are not part of the
// token object yet. Each one fails, so that no caller can take a missing
// answer for a good one.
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

std::string TokenImpl::certificate(const ObjectId&)
{
    unavailable("certificate");
}

void TokenImpl::writeCertificate(const std::string&, const ObjectId&)
{
    unavailable("writeCertificate");
}

std::string TokenImpl::certificateLabel(const ObjectId&)
{
    unavailable("certificateLabel");
}

int TokenImpl::certificateDaysLeft(const ObjectId&)
{
    unavailable("certificateDaysLeft");
}

void TokenImpl::deleteKeyPair(const ObjectId&)
{
    unavailable("deleteKeyPair");
}

Token::ObjectId TokenImpl::findKeyIdByCertificate(const std::string&)
{
    unavailable("findKeyIdByCertificate");
}

bool TokenImpl::checkChallenge(const std::string&, const ObjectId&)
{
    unavailable("checkChallenge");
}

} // namespace Kestrix::details
