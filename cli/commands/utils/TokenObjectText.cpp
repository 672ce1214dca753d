/*
 * Prints the data objects, public keys and certificates of a token as lines of text. A table pairs
 * each object class with its heading and its describing function, and the search loop walks that
 * table from top to bottom. A describing function fetches the attributes of one object in a single
 * call and formats them through small templates keyed by attribute type. These templates turn an
 * absent attribute into "none" or an unset flag, so an object that lacks attributes still gets its
 * lines. Exceptions are caught at two levels, around one object and around the whole search.
 */
#include "commands/utils/TokenObjectText.h"

#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/utils/CertificateText.h"
#include "core/CurrentException.h"
#include "pkcs11/AttributeMap.h"
#include "pkcs11/TypedAttribute.h"
#include "token/Certificate.h"
#include "token/OpensslOwners.h"
#include "utils/PrintableText.h"

namespace Kestrix {

namespace {

using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::Object;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::TypedAttribute;

constexpr const char* kNone = "none";

const std::map<CK_ULONG, std::string>& keyTypeNames()
{
    static const std::map<CK_ULONG, std::string> names = {
        {CKK_RSA, "rsa"},
        {CKK_EC, "ec"},
        {CKK_GOSTR3410, "gostr3410"},
        {CKK_GOST28147, "gost28147"},
        {0xD4321003UL, "gostr3410_512"},
    };
    return names;
}

const std::map<CK_ULONG, std::string>& certificateTypeNames()
{
    static const std::map<CK_ULONG, std::string> names = {
        {CKC_X_509, "x509"},
        {CKC_X_509_ATTR_CERT, "x509AttrCert"},
        {CKC_WTLS, "wtls"},
    };
    return names;
}

// The cast relies on the map holding, under each attribute type, a TypedAttribute of that same
// type. The result may be null, so callers test it before they read the value.
template <AttributeType Type>
const TypedAttribute<Type>* attribute(const AttributeMap& values)
{
    return static_cast<const TypedAttribute<Type>*>(values.find(Type));
}

// An absent attribute counts as false, so the report shows no difference between a flag that is
// off and one the token did not give.
template <AttributeType Type>
bool flag(const AttributeMap& values)
{
    const auto* found = attribute<Type>(values);
    return found != nullptr && found->value;
}

template <AttributeType Type>
std::string text(const AttributeMap& values)
{
    const auto* found = attribute<Type>(values);
    // One line of the report, whatever the token holds.
    return found == nullptr || found->value.empty() ? kNone : Utils::printableText(found->value);
}

// Writes two lower-case digits for each byte, without separators: the bytes 0x0A 0xFF become
// "0aff".
template <AttributeType Type>
std::string hex(const AttributeMap& values)
{
    const auto* found = attribute<Type>(values);
    if (found == nullptr || found->value.empty()) {
        return kNone;
    }
    std::ostringstream stream;
    stream << std::hex << std::setfill('0');
    for (const unsigned char byte : found->value) {
        // setw holds for one output only and is therefore repeated, while hex and the fill
        // character stay in force. The cast makes the stream print a number instead of a
        // character.
        stream << std::setw(2) << static_cast<unsigned>(byte);
    }
    return stream.str();
}

// A value outside the table: "unknown" and the number in hexadecimal.
template <AttributeType Type>
std::string typeName(const AttributeMap& values, const std::map<CK_ULONG, std::string>& names)
{
    const auto* found = attribute<Type>(values);
    if (found == nullptr) {
        return kNone;
    }
    const auto number = static_cast<CK_ULONG>(found->value);
    const auto name = names.find(number);
    if (name != names.end()) {
        return name->second;
    }
    std::ostringstream stream;
    stream << "unknown (0x" << std::hex << number << ")";
    return stream.str();
}

// Joins the names of the set flags in the order given. With "verify" and "encrypt" both set the
// result is "verify, encrypt", with only the second set it is "encrypt", and with neither it is
// "none".
std::string flagList(const std::vector<std::pair<bool, const char*>>& flags)
{
    std::string list;
    for (const auto& [set, name] : flags) {
        if (set) {
            list += (list.empty() ? "" : ", ");
            list += name;
        }
    }
    return list.empty() ? kNone : list;
}

void describeData(ConsolePrinter& printer, const Object& object)
{
    // An attribute printed below must also be in this request. One that is left out would read as
    // absent and show up as "none" or as an unset flag. The same holds for the other describing
    // functions.
    const AttributeMap values =
        object.getAttributeValues({AttributeType::objectId, AttributeType::label, AttributeType::application,
                                   AttributeType::private_, AttributeType::modifiable});
    printer.print("Object Id: " + hex<AttributeType::objectId>(values));
    printer.print("Label: " + text<AttributeType::label>(values));
    printer.print("Application: " + text<AttributeType::application>(values));
    printer.print("Flags: " + flagList({{flag<AttributeType::private_>(values), "private"},
                                         {flag<AttributeType::modifiable>(values), "modifiable"}}));
}

void describePublicKey(ConsolePrinter& printer, const Object& object)
{
    const AttributeMap values = object.getAttributeValues(
        {AttributeType::keyType, AttributeType::label, AttributeType::id, AttributeType::verify,
         AttributeType::encrypt, AttributeType::local, AttributeType::private_, AttributeType::sensitive,
         AttributeType::alwaysSensitive, AttributeType::extractable, AttributeType::neverExtractable,
         AttributeType::alwaysAuthenticate});
    printer.print("Key type: " + typeName<AttributeType::keyType>(values, keyTypeNames()));
    printer.print("Label: " + text<AttributeType::label>(values));
    printer.print("ID: " + hex<AttributeType::id>(values));
    printer.print("Usage: " + flagList({{flag<AttributeType::verify>(values), "verify"},
                                         {flag<AttributeType::encrypt>(values), "encrypt"}}));
    printer.print("Access: " + flagList({{flag<AttributeType::local>(values), "local"},
                                          {flag<AttributeType::private_>(values), "private"},
                                          {flag<AttributeType::sensitive>(values), "sensitive"},
                                          {flag<AttributeType::alwaysSensitive>(values), "always sensitive"},
                                          {flag<AttributeType::extractable>(values), "extractable"},
                                          {flag<AttributeType::neverExtractable>(values), "never extractable"},
                                          {flag<AttributeType::alwaysAuthenticate>(values), "always-auth"}}));
}

// Parses the DER value for the readable lines and then prints the same bytes as PEM. Without a
// value, an error line takes the place of the body.
void describeCertificate(ConsolePrinter& printer, const Object& object)
{
    const AttributeMap values = object.getAttributeValues(
        {AttributeType::certificateType, AttributeType::label, AttributeType::id, AttributeType::value});
    printer.print("Certificate type: " + typeName<AttributeType::certificateType>(values, certificateTypeNames()));
    printer.print("Label: " + text<AttributeType::label>(values));
    printer.print("ID: " + hex<AttributeType::id>(values));
    const auto* value = attribute<AttributeType::value>(values);
    X509Owner certificate;
    if (value != nullptr) {
        // d2i_X509 moves the pointer it is given past the bytes it has read, so it gets a separate
        // variable. For bytes that don't parse it returns null, which leaves the owner empty.
        const unsigned char* der = value->value.data();
        certificate.reset(d2i_X509(nullptr, &der, static_cast<long>(value->value.size())));
    }
    printCertificateLines(printer, certificate.get());
    // The test is on the value and not on the parsed certificate: bytes that don't parse are still
    // printed as PEM.
    if (value == nullptr) {
        printer.print("Certificate Body:Unable to get Certificate data");
        return;
    }
    printer.print(derToPem(value->value));
}

using Describe = void (*)(ConsolePrinter&, const Object&);

struct ObjectKind {
    ObjectClass objectClass;
    const char* heading;
    Describe describe;
};

// The order of the rows is the order of the report. Another object class needs a row here and a
// describing function with the common signature.
const ObjectKind kObjectKinds[] = {
    {ObjectClass::data, "Data Object:", describeData},
    {ObjectClass::publicKey, "Public key Object:", describePublicKey},
    {ObjectClass::cert, "Certificate Object:", describeCertificate},
};

} // namespace

void printPublicObjects(ConsolePrinter& printer, Token& token)
{
    printer.printHeader("Token public objects:");
    try {
        for (const ObjectKind& kind : kObjectKinds) {
            const std::vector<Object> objects =
                token.findObjects(AttributeMap(TypedAttribute<AttributeType::class_>(kind.objectClass)));
            for (const Object& object : objects) {
                // A failure here costs one object only. The indent guard is destroyed on leaving
                // the try block, before the handler prints, and lines already printed for the
                // object stay in the report.
                try {
                    printer.printHeader(kind.heading);
                    const IndentGuard guard = printer.indent();
                    kind.describe(printer, object);
                } catch (...) {
                    printer.printError(appendExceptionText("Can't collect object information", ": "));
                }
                printer.addEmptyLine();
            }
        }
    } catch (...) {
        printer.printError(appendExceptionText("Can't complete collection of token info", ": "));
    }
    // Also reached after a failed search, so the section ends with a blank line in both cases.
    printer.addEmptyLine();
}

} // namespace Kestrix
