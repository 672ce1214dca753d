/*
 * Turns a certificate's validity times and names into lines of the report. printCertificateLines
 * takes the fields out of the certificate and sends times through certificateTimeText and names
 * through certificateNameText, which joins each entry's short name and printable value. One extra
 * object identifier is registered with OpenSSL before names are read, since the short-name lookup
 * finds only what OpenSSL knows. Conversion errors leave as exceptions for the caller to handle.
 */
#include "commands/utils/CertificateText.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include <boost/date_time/gregorian/gregorian.hpp>

#include "core/KestrixException.h"
#include "utils/PrintableText.h"

namespace Kestrix {

namespace {

constexpr const char* kNoCertificate = "Unable to get Certificate data";

// Done once per process; a failure leaves the numeric form in the names.
void registerInnShortName()
{
    // The initializer of a local static runs at the first call only, also with several threads, so
    // the object is not created twice.
    static const bool registered = [] {
        OBJ_create("1.2.643.100.4", "INNLE", "INNLE");
        return true;
    }();
    (void)registered;
}

std::string shortName(const ASN1_OBJECT* object)
{
    const int nid = OBJ_obj2nid(object);
    if (nid != NID_undef) {
        if (const char* name = OBJ_nid2sn(nid)) {
            return name;
        }
    }
    // With a null buffer OBJ_obj2txt only tells the length, without the terminating zero, hence
    // the extra byte below. The last argument asks for the dotted numbers, such as 1.2.643.100.4.
    const int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length <= 0) {
        throw OpensslError("Unable to get length of asn1 object");
    }
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    if (OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1) <= 0) {
        throw OpensslError("Unable to stringify asn1 object");
    }
    return std::string(text.data());
}

std::string entryValue(const ASN1_STRING* value)
{
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    // A value that OpenSSL cannot convert is shown from its raw bytes, so one odd entry does not
    // cost the whole name.
    if (length < 0) {
        return Utils::printableText(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                                     static_cast<std::size_t>(ASN1_STRING_length(value))));
    }
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    // The converted buffer belongs to the caller and needs OpenSSL's own release function.
    OPENSSL_free(utf8);
    return Utils::printableText(text);
}

void printTimeLine(ConsolePrinter& printer, const char* prefix, const ASN1_TIME* time)
{
    const std::string text = certificateTimeText(time);
    // An empty time goes to the printer as an empty text, without its prefix.
    printer.print(text.empty() ? text : prefix + text);
}

} // namespace

std::string certificateTimeText(const ASN1_TIME* time)
{
    if (time == nullptr || ASN1_STRING_length(time) == 0) {
        return {};
    }
    std::tm broken{};
    // The broken-down time counts years from 1900 and months from 0: 5 March 2024 arrives as 124,
    // 2 and 5.
    if (ASN1_TIME_to_tm(time, &broken) != 1) {
        throw OpensslError("Unable to convert certificate time");
    }
    // Checks the calendar date as the report's date library does.
    const boost::gregorian::date date(static_cast<unsigned short>(broken.tm_year + 1900),
                                      static_cast<unsigned short>(broken.tm_mon + 1),
                                      static_cast<unsigned short>(broken.tm_mday));
    // The date class has limited the year to four digits, so the text takes 19 characters and a
    // zero.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<int>(date.month()), static_cast<int>(date.day()), broken.tm_hour, broken.tm_min,
                  broken.tm_sec);
    return text;
}

std::string certificateNameText(const X509_NAME* name)
{
    registerInnShortName();
    std::string text;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        text += shortName(X509_NAME_ENTRY_get_object(entry));
        text += '=';
        text += entryValue(X509_NAME_ENTRY_get_data(entry));
        text += ' ';
    }
    return text;
}

void printCertificateLines(ConsolePrinter& printer, const X509* certificate)
{
    if (certificate == nullptr) {
        printer.print(std::string("Subject: ") + kNoCertificate);
        printer.print(std::string("Issuer: ") + kNoCertificate);
        return;
    }
    printTimeLine(printer, "Validity starts: ", X509_get0_notBefore(certificate));
    printTimeLine(printer, "Validity ends: ", X509_get0_notAfter(certificate));
    printer.print("Subject: " + certificateNameText(X509_get_subject_name(certificate)));
    printer.print("Issuer: " + certificateNameText(X509_get_issuer_name(certificate)));
}

} // namespace Kestrix
