#include "token/DistinguishedName.h"

#include "core/KestrixException.h"

namespace Kestrix {

namespace {

void appendEntry(X509_NAME* name, const char* field, const std::string& value)
{
    // The value's own length, so that OpenSSL checks what it was given;
    // loc -1: at the end of the name, set 0: an entry of its own.
    if (X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0)
        != 1) {
        throw OpensslError("Failed while setting DN values");
    }
}

void appendEntryUnlessEmpty(X509_NAME* name, const char* field, const std::string& value)
{
    if (!value.empty()) {
        appendEntry(name, field, value);
    }
}

} // namespace

void appendSubjectEntries(X509_NAME* name, const DistinguishedName& subject)
{
    appendEntry(name, "CN", subject.commonName);
    appendEntry(name, "C", subject.country);
    appendEntryUnlessEmpty(name, "O", subject.organization);
    appendEntryUnlessEmpty(name, "ST", subject.state);
    appendEntryUnlessEmpty(name, "L", subject.locality);
    appendEntryUnlessEmpty(name, "streetAddress", subject.streetAddress);
}

} // namespace Kestrix
