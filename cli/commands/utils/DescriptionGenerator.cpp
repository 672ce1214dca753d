/*
 * Writes the host's two-factor report section by section through one shared ConsolePrinter.
 * generate fixes the order; libraries and tokens come from the Application instance, the rest from
 * the configuration, the CA file and the local account records. An IndentGuard sets a section's
 * lines below its header. The handlers sit at different depths: a token, and a record on it, has a
 * handler of its own, while in the lists of libraries and local users one exception ends the list.
 */
#include "commands/utils/DescriptionGenerator.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/algorithm/string/trim.hpp>

#include "ValueParsers.h"
#include "commands/utils/CertificateText.h"
#include "commands/utils/TokenObjectText.h"
#include "configurators/HostJournal.h"
#include "configurators/PamStackState.h"
#include "core/Constants.h"
#include "core/CurrentException.h"
#include "core/Format.h"
#include "core/GlobalConfig.h"
#include "token/Application.h"
#include "token/AuthTypeDescription.h"
#include "token/Certificate.h"
#include "token/CertificateFiles.h"
#include "token/LocalUsers.h"
#include "token/Token.h"
#include "token/TokenUsers.h"
#include "utils/Hex.h"
#include "utils/PrintableText.h"

namespace Kestrix {

namespace {

// A blank-padded field of a PKCS#11 record; "none" when only blanks.
template <std::size_t Width>
std::string fieldText(const CK_UTF8CHAR (&field)[Width])
{
    // The field has no terminating zero, so its width, taken from the array type, bounds the copy:
    // "abc" and 29 blanks in a 32-byte field give "abc".
    std::string text = boost::algorithm::trim_copy(std::string(reinterpret_cast<const char*>(field), Width));
    return text.empty() ? "none" : Utils::printableText(text);
}

CK_INFO libraryInfo(const vondrel::pkcs11::Pkcs11& library)
{
    CK_INFO info{};
    library.getFunctionLists().getInfo(&info);
    return info;
}

void printLibraryLines(ConsolePrinter& printer, const CK_INFO& info)
{
    printer.print("Cryptoki interface version: " + versionText(info.cryptokiVersion));
    printer.print("Cryptoki library version: " + versionText(info.libraryVersion));
    printer.print("Manufacturer: " + fieldText(info.manufacturerID));
    printer.print("Library description: " + fieldText(info.libraryDescription));
}

void printPem(ConsolePrinter& printer, const std::string& pem)
{
    printer.print("Cert body:");
    printer.print(pem);
}

} // namespace

// Takes no exception as an argument: the text after the prefix comes from the one being handled,
// so call this only inside a catch block.
void DescriptionGenerator::printError(const char* prefix)
{
    printer_.printError(appendExceptionText(prefix, ": "));
}

void DescriptionGenerator::generate()
{
    if (!brief_) {
        printAllLibraries();
    }
    printVendorLibraries();
    printConfiguration();
    printLocalUsers();
    printTokens();
}

void DescriptionGenerator::printAllLibraries()
{
    printer_.printHeader("All PKCS#11 libraries found by Kestrix:");
    const IndentGuard guard = printer_.indent();
    // The handler encloses the whole loop: an exception from one library ends the list, and the
    // blocks already printed stay.
    try {
        // Libraries are counted from 1; certificates, account records and tokens further down are
        // counted from 0.
        int number = 1;
        for (const auto& library : Application::instance().pkcs11Libraries()) {
            // Read before the header is printed, so a library that throws here leaves no header
            // without lines.
            const CK_INFO info = libraryInfo(*library);
            printer_.printHeader(format("Pkcs11 #%1% info:", number++));
            {
                // The inner block ends the deeper indent before the empty line is added.
                const IndentGuard libraryGuard = printer_.indent();
                printLibraryLines(printer_, info);
            }
            printer_.addEmptyLine();
        }
    } catch (...) {
        printError("Can't complete collection of PKCS#11 libraries info");
    }
    printer_.addEmptyLine();
}

void DescriptionGenerator::printVendorLibraries()
{
    printer_.printHeader("PKCS#11 libraries info:");
    const IndentGuard guard = printer_.indent();
    try {
        const Application::Libraries& libraries = Application::instance().pkcs11Libraries();
        // Sorted by manufacturer in a copy, so the order of the blocks does not depend on the
        // order of the table.
        std::vector<TokenVendorTable::Entry> vendors(kSupportedTokenVendors.begin(), kSupportedTokenVendors.end());
        std::sort(vendors.begin(), vendors.end(),
                  [](const auto& left, const auto& right) { return left.first < right.first; });
        for (const auto& [manufacturer, vendor] : vendors) {
            printer_.printHeader(format("%1% pkcs11 library:", vendor.tokenLine));
            const IndentGuard vendorGuard = printer_.indent();
            bool found = false;
            for (const auto& library : libraries) {
                const CK_INFO info = libraryInfo(*library);
                // The trimmed manufacturer must equal the table's key letter for letter. The first
                // match ends the search, so a second library of the same vendor does not show in
                // this section.
                if (fieldText(info.manufacturerID) == manufacturer) {
                    printLibraryLines(printer_, info);
                    found = true;
                    break;
                }
            }
            // The search above compares manufacturers only; the version in this message is quoted
            // from the vendor's entry.
            if (!found) {
                printer_.print(format("Not found (valid library must be version no lower than %1%).",
                                      versionText(vendor.minLibraryVersion)));
            }
            printer_.addEmptyLine();
        }
    } catch (...) {
        // The one section whose error line no empty line follows.
        printError("Can't complete collection of PKCS#11 library info");
    }
}

void DescriptionGenerator::printConfiguration()
{
    printer_.printHeader("Kestrix configuration:");
    const IndentGuard guard = printer_.indent();
    // Asked before the configuration is loaded, so the notice of an interrupted run appears even
    // when the load fails.
    if (HostJournal::interruptedRunPending()) {
        printer_.print("Host state: half-configured: a run of kestrix-cli was interrupted; the next kestrix-cli "
                       "configure, reconfigure or unconfigure undoes it");
    }
    try {
        // An exception from the load skips the rest of this section, the line about token logon
        // included.
        const GlobalConfig config = GlobalConfig::load();
        printer_.print("Host id: " + config.hostId);
        // The stacks themselves tell, whatever the records say.
        printer_.print(pamStacksLoadTheModule()
                           ? "Token logon: in force (the PAM stacks load pam_kestrix)"
                           : "Token logon: not in force (no PAM stack loads pam_kestrix): accounts with the login "
                             "policy \"certonly\" are not held to the token");
        if (verbose_) {
            printer_.print(std::string("System gui: ") + (config.systemGui ? "true" : "false"));
            printer_.print("Domain type: " + domainTypeName(config.domainType));
            if (config.domainType != DomainType::None) {
                // Only a domain host gets this part. printCaChain handles exceptions from reading
                // the chain itself, so they are not reported as a broken configuration file.
                printCaChain();
            }
        }
    } catch (...) {
        printError("Couldn't parse the kestrix configuration file");
    }
    printer_.addEmptyLine();
}

void DescriptionGenerator::printCaChain()
{
    printer_.printHeader("CA certificates chain:");
    try {
        const std::vector<X509Owner> certificates = readCertificates(kCaCertificatesPath);
        // An empty list becomes an exception so that it ends like a failed read, with one error
        // line under the header.
        if (certificates.empty()) {
            throw KestrixException("CA certificates file corrupted. Try run: kestrix-cli reconfigure");
        }
        int number = 0;
        for (const X509Owner& certificate : certificates) {
            printer_.printHeader(format("Certificate #%1%", number++));
            printCertificateLines(printer_, certificate.get());
            // The PEM text is made anew from the parsed certificate, not copied from the file.
            printPem(printer_, x509ToPem(certificate.get()));
            printer_.addEmptyLine();
        }
    } catch (...) {
        printError("Couldn't read the CA certificates");
    }
}

void DescriptionGenerator::printLocalUsers()
{
    printer_.printHeader("Local users with configured kestrix 2FA:");
    const IndentGuard guard = printer_.indent();
    try {
        // All records are loaded before the first one is printed, so a failed load gives the error
        // line and no partial list.
        const std::vector<LocalUserDesc> users = loadLocalUsers();
        if (users.empty()) {
            printer_.print("Not found");
        }
        int number = 0;
        for (const LocalUserDesc& user : users) {
            printer_.printHeader(format("Record #%1%", number++));
            {
                const IndentGuard recordGuard = printer_.indent();
                printer_.print("User: " + Utils::printableText(user.login));
                printer_.print("Token id: " + Utils::printableText(user.tokenId));
                printer_.print("Object id: " + Utils::toHex(user.objectId));
                printer_.print(std::string("Auth type: ") + std::string(authTypeDescription(user.authType)));
                printer_.print(std::string("Login policy: ") + loginPolicyDisplayName(user.loginPolicy));
                if (verbose_ && user.authType == AuthType::Cert) {
                    // Parsed ahead of the block's first line, so an exception leaves no heading
                    // without a certificate. It also ends the list of users, because the handler
                    // stands outside the loop.
                    const X509Owner certificate = pemToX509(user.cert);
                    printer_.print("User's certificate:");
                    printCertificateLines(printer_, certificate.get());
                    printPem(printer_, user.cert);
                }
            }
            printer_.addEmptyLine();
        }
    } catch (...) {
        printError("Couldn't parse the local account records on the PC");
    }
    printer_.addEmptyLine();
}

void DescriptionGenerator::printTokens()
{
    printer_.printHeader("Tokens info:");
    const IndentGuard guard = printer_.indent();
    // Declared ahead of the try because the loop uses it afterwards. Listing the tokens has a
    // handler of its own, which returns early and adds the empty line that otherwise closes the
    // section.
    Application::Tokens tokens;
    try {
        tokens = Application::instance().tokens();
    } catch (...) {
        printError("Can't get info from inserted tokens");
        printer_.addEmptyLine();
        return;
    }
    if (tokens.empty()) {
        printer_.print("No inserted tokens found");
    }
    int number = 0;
    for (const auto& token : tokens) {
        // Counted outside the try, so a failing token still uses up its number: after an error at
        // token 0 the next one is token 1.
        const int tokenNumber = number++;
        // A token that cannot tell its identifier or information still
        // leaves the next token its block.
        try {
            // The identifier is fetched before the header is printed; when that throws, the
            // token's block consists of the error line alone.
            printer_.printHeader(format("Token #%1% (id: %2%)", tokenNumber, token->id()));
            // The guard is destroyed before the handler runs, so the error line stands at the
            // indent of the token's header.
            const IndentGuard tokenGuard = printer_.indent();
            printToken(*token);
        } catch (...) {
            printError("Can't get info from inserted tokens");
        }
        printer_.addEmptyLine();
    }
    printer_.addEmptyLine();
}

void DescriptionGenerator::printToken(Token& token)
{
    if (!brief_) {
        // An exception here leaves printToken and skips the token's users and public objects;
        // printTokens catches it and goes on with the next token.
        printTokenInfo(token);
        printer_.printHeader("Token users descriptor:");
    }
    // Exceptions from reading the records are caught inside, so the public objects follow even
    // when the records cannot be read. In a brief report this is the only part of the token that
    // is printed.
    printTokenUsers(token);
    if (!brief_) {
        printPublicObjects(printer_, token);
    }
}

void DescriptionGenerator::printTokenInfo(Token& token)
{
    // One call delivers the whole record. Its text fields differ in width, 32 bytes for label and
    // manufacturer and 16 for model and serial number, which fieldText takes from their types.
    const CK_TOKEN_INFO info = token.tokenInfo();
    printer_.print("Token label: " + fieldText(info.label));
    printer_.print("Manufacturer: " + fieldText(info.manufacturerID));
    printer_.print("Token model: " + fieldText(info.model));
    printer_.print("Token serial: " + fieldText(info.serialNumber));
    printer_.print("Hardware version: " + versionText(info.hardwareVersion));
    printer_.print("Firmware version: " + versionText(info.firmwareVersion));
    printer_.print("Total public memory: " + std::to_string(info.ulTotalPublicMemory));
    printer_.print("Free public memory: " + std::to_string(info.ulFreePublicMemory));
    printer_.print("Total private memory: " + std::to_string(info.ulTotalPrivateMemory));
    printer_.print("Free private memory: " + std::to_string(info.ulFreePrivateMemory));
    printer_.print("Max PIN-code length: " + std::to_string(info.ulMaxPinLen));
    printer_.print("Min PIN-code length: " + std::to_string(info.ulMinPinLen));
    printer_.addEmptyLine();
}

void DescriptionGenerator::printTokenUsers(Token& token)
{
    // This outer handler is there for reading the list; without it a failure would also cost the
    // public objects printed after the users.
    try {
        const std::vector<TokenUserDesc> users = token.readUsers();
        if (users.empty()) {
            printer_.print("Users on token with configured kestrix 2FA are not found");
        }
        int number = 0;
        for (const TokenUserDesc& user : users) {
            printer_.printHeader(format("Record #%1%", number++));
            {
                const IndentGuard recordGuard = printer_.indent();
                // One record's failure, such as a certificate that cannot be fetched, gives an
                // error line at the record's indent, and the next record still follows.
                try {
                    printTokenUser(token, user);
                } catch (...) {
                    printError("Couldn't parse the account records on the token");
                }
            }
            printer_.addEmptyLine();
        }
    } catch (...) {
        printError("Couldn't parse the account records on the token");
    }
    printer_.addEmptyLine();
}

void DescriptionGenerator::printTokenUser(Token& token, const TokenUserDesc& user)
{
    printer_.print("User: " + Utils::printableText(user.login));
    // The owner is a variant: what is not a Domain has to be a HostId, otherwise std::get throws
    // std::bad_variant_access.
    if (const auto* domain = std::get_if<Domain>(&user.owner)) {
        printer_.print("Domain: " + Utils::printableText(domain->name));
    } else {
        printer_.print("Host id: " + Utils::printableText(std::get<HostId>(user.owner).id));
    }
    printer_.print(std::string("Auth type: ") + std::string(authTypeDescription(user.authType)));
    printer_.print(std::string("Disconnection type: ") + disconnectActionDisplayName(user.disconnectAction));
    if (verbose_ && user.authType == AuthType::Cert) {
        // A local record carries its PEM text, but here the certificate is fetched from the token
        // by the record's object id. Fetching and parsing come first, so an exception from either
        // leaves no heading behind.
        const std::string pem = token.certificate(user.objectId);
        const X509Owner certificate = pemToX509(pem);
        printer_.print("User's certificate:");
        printer_.print("Label: " + Utils::printableText(token.certificateLabel(user.objectId)));
        printer_.print("Object id: " + Utils::toHex(user.objectId));
        printCertificateLines(printer_, certificate.get());
        printPem(printer_, pem);
    } else if (verbose_) {
        // The certificate branch prints the identifier itself, so this line serves the other
        // authentication types.
        printer_.print("Object id: " + Utils::toHex(user.objectId));
    }
    printer_.addEmptyLine();
}

} // namespace Kestrix
