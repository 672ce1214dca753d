/*
 * Sets a domain user's password with the directory's command-line tools, in one way for Active
 * Directory-like domains and in another for IPA-like ones. The first finds an LDAP server through
 * DNS, looks up the user's distinguished name, changes the password with net and then marks it as
 * expired with ldapmodify. The LDAP tools authenticate with a Kerberos ticket, so
 * DomainActionExecutor::execute() has to make sure of one before it calls setPassword().
 */
#include "DomainActionExecutor.h"
#include "DomainTool.h"
#include "FirstSrvTarget.h"
#include "Ldif.h"
#include "core/KestrixException.h"

namespace Kestrix::details {

namespace {

// SASL with the administrator's ticket, quiet, plain LDIF, the server's
// name as given.
std::vector<std::string> ldapOptions(const std::string& serverUri, bool search)
{
    std::vector<std::string> options{"-Y", "GSSAPI", "-Q"};
    if (search) {
        options.emplace_back("-LLL");
    }
    options.insert(options.end(), {"-N", "-H", serverUri});
    return options;
}

// A failed search and a search that lacks the attribute end alike: the value stays empty and the
// caller's failure text is thrown. A returned value is therefore never empty.
std::string searchValue(const std::string& serverUri, const std::vector<std::string>& query,
                        const std::string& attribute, const char* failure)
{
    auto arguments = ldapOptions(serverUri, true);
    arguments.insert(arguments.end(), query.begin(), query.end());
    const ToolRun run = runTool("ldapsearch", arguments, {}, ToolOutput::Capture, ToolErrors::PassOn);
    std::string value = run.exitCode == 0 ? findLdifValue(run.output, attribute) : std::string();
    if (value.empty()) {
        throw KestrixException(failure);
    }
    return value;
}

} // namespace

void AdDomainActionExecutor::setPassword()
{
    const std::string user = login.value_or("");
    const std::string domainName = domain.value_or("");
    const std::string host = firstSrvTarget("_ldap._tcp." + domainName);
    if (host.empty()) {
        throw SetupError("Couldn't determine the ldap hostname");
    }
    const std::string serverUri = "ldap://" + host;
    const std::string namingContext =
        searchValue(serverUri, {"-s", "base", "defaultNamingContext"}, "defaultNamingContext",
                    "Couldn't get the domain's defaultNamingContext");
    // The search starts at the naming context found before. Characters such as * and parentheses
    // have a meaning of their own in a filter, so the login is escaped to be matched literally.
    const std::string userDn =
        searchValue(serverUri, {"-b", namingContext, "(sAMAccountName=" + escapeLdapFilterValue(user) + ")", "dn"},
                    "dn", "Couldn't get the user's distinguished name");

    // The order of the secrets matters: the new password comes first and the administrator's
    // second. A missing one is passed as an empty string, which keeps the second in its place.
    const Utils::SecureString noSecret;
    if (runTool("net", {"rpc", "user", "password", user, "-S", domainName, "-U", adminLogin.value_or("")},
                {password ? &*password : &noSecret, adminPassword ? &*adminPassword : &noSecret},
                ToolOutput::Discard, ToolErrors::PassOn)
            .exitCode
        != 0) {
        throw KestrixException("Failed to set the user's password");
    }
    // Set between the two steps on purpose: when ldapmodify fails below, the exception leaves with
    // the new password already in force.
    passwordChanged = true;

    // pwdLastSet 0: the directory asks the user for a new password at the
    // next logon.
    const Utils::SecureString change(ldifLine("dn", userDn) + "changetype: modify\nreplace: pwdLastSet\npwdLastSet: 0");
    if (runTool("ldapmodify", ldapOptions(serverUri, false), {&change}, ToolOutput::Discard, ToolErrors::PassOn)
            .exitCode
        != 0) {
        throw KestrixException("Couldn't mark the user's password as expired");
    }
}

void IpaDomainActionExecutor::setPassword()
{
    const Utils::SecureString noSecret;
    const Utils::SecureString& secret = password ? *password : noSecret;
    // The second line is ipa's confirmation.
    if (runTool("ipa", {"user-mod", login.value_or(""), "--password"}, {&secret, &secret}, ToolOutput::Discard,
                ToolErrors::PassOn)
            .exitCode
        != 0) {
        throw KestrixException("Failed to set the user's password");
    }
    passwordChanged = true;
}

} // namespace Kestrix::details
