// Reading ldapsearch's LDIF output and writing LDIF input for ldapmodify.
#pragma once

#include <string>

namespace Kestrix::details {

// The value of the attribute's first line in the output: continuation lines
// joined, the base64 form ("attr:: ...") decoded. Empty when absent.
std::string findLdifValue(const std::string& output, const std::string& attribute);

// "attr: value", or "attr:: base64" for a value LDIF cannot carry as it is
// (non-ASCII, line ends, a leading blank, colon or "<"); with a line feed.
std::string ldifLine(const std::string& attribute, const std::string& value);

// The value escaped for an LDAP search filter, so that none of its
// characters can change the filter.
std::string escapeLdapFilterValue(const std::string& value);

} // namespace Kestrix::details
