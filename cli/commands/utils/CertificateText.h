// The four lines that describe a certificate in the report: validity start
// and end, subject and issuer.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "ConsolePrinter.h"

namespace Kestrix {

// "%Y-%m-%d %H:%M:%S" in UTC; empty for an empty time field. Boost's date
// library throws for a year outside 1400 to 9999 or a bad month or day.
std::string certificateTimeText(const ASN1_TIME* time);

// Every entry as short name, "=", value and one blank, the last one too.
// Entries of 1.2.643.100.4 carry the short name "INNLE".
std::string certificateNameText(const X509_NAME* name);

// Validity starts, validity ends, subject, issuer. Without a certificate the
// times are left out and the names read "Unable to get Certificate data".
void printCertificateLines(ConsolePrinter& printer, const X509* certificate);

} // namespace Kestrix
