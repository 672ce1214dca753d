// The GOST R 34.10 parameter sets the engine makes keys on, one row each,
// and what its GOST key types name for digests. A new set is a new row: the
// key methods, the key parameters, public keys and token objects all read
// their sets here, and the curve's numbers come from the primitives library.
#pragma once

#include <cstddef>
#include <span>

namespace vdengine {

// Whether a set's key parameters carry the digest.
enum class ParamsDigest { required, allowed, forbidden };

struct GostParamset {
    int nid;             // also the OID: token objects name a set by its DER
    int keyType;         // the signature key type it is listed under (811, 979 or 980)
    const char* letter;  // its short name for the "paramset" control under that type
    int curveId;         // the primitives library's curve
    ParamsDigest digest; // the rule for the digest in its key parameters
};

struct GostKeyType {
    int nid;
    int digest;           // the signature's digest
    int parametersDigest; // the digest its key parameters name; NID_undef where they name none
};

// Every row.
std::span<const GostParamset> vd_eng_gost_paramsets();
// The row of a set, or null.
const GostParamset* vd_eng_gost_paramset(int paramset);
// The row of a set listed under the key type (811, 979 or 980), or null.
const GostParamset* vd_eng_find_gost_paramset(int keyType, int paramset);
// The row of the set a short name stands for under the key type, the case
// ignored; null when it stands for none.
const GostParamset* vd_eng_gost_paramset_by_letter(int keyType, const char* letter);
// The row of the set whose OID this DER encoding is, exactly; null for any
// other bytes.
const GostParamset* vd_eng_gost_paramset_by_der(const unsigned char* der, size_t length);

// The key type a 2012 parameter set belongs to (979 or 980), else 0: the
// 2001 sets serve the 256-bit type too.
int vd_eng_gost2012_key_type(int paramset);
// The length of a public key x || y on the set, or 0.
size_t vd_eng_gost_public_key_length(int paramset);

// A key type the engine makes GOST keys of: one with parameter sets.
bool vd_eng_is_gost_key_type(int keyType);
// The key type's digests, or null; also GOST R 34.10-94, which has no sets
// here but whose signatures name a digest.
const GostKeyType* vd_eng_gost_key_type(int keyType);

} // namespace vdengine
