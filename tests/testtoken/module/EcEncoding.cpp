/*
 * Converts between curve names and DER object identifiers, and between raw EC points and DER OCTET
 * STRINGs, using OpenSSL. Input that does not parse, an unknown curve or a failed encoding gives
 * an empty result, which callers must check for.
 */
#include "testtoken/module/EcEncoding.h"

#include <openssl/objects.h>

#include "support/OpensslOwners.h"

namespace TestToken {

using KestrixTest::Asn1Object;
using KestrixTest::OctetString;

namespace {

// The DER an i2d function writes, or empty on failure.
template <class T, class Encode>
Bytes encode(const T* object, Encode i2d)
{
    // The first call only measures. The second writes and advances the pointer it is given, hence
    // the separate variable.
    const int length = i2d(object, nullptr);
    if (length <= 0)
        return {};
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d(object, &out) != length)
        return {};
    return der;
}

} // namespace

std::string curveNameOf(const Bytes& ecParams)
{
    const unsigned char* in = ecParams.data();
    Asn1Object oid(d2i_ASN1_OBJECT(nullptr, &in, static_cast<long>(ecParams.size())));
    // Parsing moves the pointer past what it read; stopping short of the end means trailing bytes,
    // which are refused.
    if (!oid || in != ecParams.data() + ecParams.size())
        return {};
    const int nid = OBJ_obj2nid(oid.get());
    const char* name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
    return name ? name : "";
}

Bytes ecParamsOf(const std::string& curveName)
{
    const int nid = OBJ_sn2nid(curveName.c_str());
    // The table's own object: not to be freed.
    const ASN1_OBJECT* oid = nid == NID_undef ? nullptr : OBJ_nid2obj(nid);
    if (!oid)
        return {};
    return encode(oid, [](const ASN1_OBJECT* o, unsigned char** out) { return i2d_ASN1_OBJECT(o, out); });
}

// A 65-byte uncompressed P-256 point becomes 67 bytes: 04 41, then the point.
Bytes wrapEcPoint(const Bytes& point)
{
    OctetString octets(ASN1_OCTET_STRING_new());
    if (!octets || ASN1_OCTET_STRING_set(octets.get(), point.data(), static_cast<int>(point.size())) != 1)
        return {};
    return encode(octets.get(),
                  [](const ASN1_OCTET_STRING* o, unsigned char** out) { return i2d_ASN1_OCTET_STRING(o, out); });
}

Bytes unwrapEcPoint(const Bytes& ecPoint)
{
    const unsigned char* in = ecPoint.data();
    OctetString octets(d2i_ASN1_OCTET_STRING(nullptr, &in, static_cast<long>(ecPoint.size())));
    // As with the curve identifier, bytes after the OCTET STRING make the whole input invalid.
    if (!octets || in != ecPoint.data() + ecPoint.size())
        return {};
    const unsigned char* data = ASN1_STRING_get0_data(octets.get());
    return Bytes(data, data + ASN1_STRING_length(octets.get()));
}

} // namespace TestToken
