// The GOST error library: the reasons of the GOST key methods.
#pragma once

#include <openssl/err.h>

// One list feeds both the enumerators below and the text table in GostErrors.cpp, so a code and
// its text cannot drift apart. For example, X(rng_error, 122, "rng error") gives
// gosterr::rng_error = 122 and a table row pairing 122 with "rng error". The codes run from 100 to
// 130 without gaps, and a new entry needs a code used neither here nor in the enum.
#define VD_ENG_GOST_REASONS(X) \
    X(bad_key_parameters_format, 100, "bad key parameters format") \
    X(bad_pkey_parameters_format, 101, "bad pkey parameters format") \
    X(cannot_pack_ephemeral_key, 102, "cannot pack ephemeral key") \
    X(ctrl_call_failed, 103, "ctrl call failed") \
    X(error_computing_shared_key, 104, "error computing shared key") \
    X(error_parsing_key_transport_info, 105, "error parsing key transport info") \
    X(error_point_mul, 106, "error point mul") \
    X(incompatible_algorithms, 107, "incompatible algorithms") \
    X(incompatible_peer_key, 108, "incompatible peer key") \
    X(invalid_cipher_params, 109, "invalid cipher params") \
    X(invalid_cipher_param_oid, 110, "invalid cipher param oid") \
    X(invalid_digest_type, 111, "invalid digest type") \
    X(invalid_iv_length, 112, "invalid iv length") \
    X(invalid_mac_key_length, 113, "invalid mac key length") \
    X(invalid_paramset, 114, "invalid paramset") \
    X(key_is_not_initialized, 115, "key is not initialized") \
    X(key_parameters_missing, 116, "key parameters missing") \
    X(mac_key_not_set, 117, "mac key not set") \
    X(no_parameters_set, 118, "no parameters set") \
    X(no_peer_key, 119, "no peer key") \
    X(no_private_part_of_non_ephemeral_keypair, 120, "no private part of non ephemeral keypair") \
    X(public_key_undefined, 121, "public key undefined") \
    X(rng_error, 122, "rng error") \
    X(signature_mismatch, 123, "signature mismatch") \
    X(signature_parts_greater_than_q, 124, "signature parts greater than q") \
    X(ukm_not_set, 125, "ukm not set") \
    X(unsupported_cipher_ctl_command, 126, "unsupported cipher ctl command") \
    X(unsupported_parameter_set, 127, "unsupported parameter set") \
    X(invalid_mac_key_size, 128, "invalid mac key size") \
    X(invalid_mac_size, 129, "invalid mac size") \
    X(invalid_mac_params, 130, "invalid mac params")

namespace gosterr {

// An unscoped enum, so its values pass straight to the int reason parameter of ERR_GOST_error.
enum Reason : int {
// Drops the text and keeps name and code. The helper macro is undefined right after use, so it
// does not leak into files that include this header.
#define VD_ENG_GOST_ENUMERATOR(name, code, text) name = code,
    VD_ENG_GOST_REASONS(VD_ENG_GOST_ENUMERATOR)
#undef VD_ENG_GOST_ENUMERATOR
    // The CMS envelope steps; these codes have no text.
    kari_bad_algorithm = 132,
    // Codes from 132 on are written by hand outside the list, so they never reach the text table.
    // OpenSSL prints such an error with the bare number, as in "reason(132)".
    originator_key_undecodable = 133,
    peer_key_not_set = 134,
    unsupported_recipient = 135,
    no_kek_cipher_context = 136,
    no_context_data = 137,
    no_key_encryption_algorithm = 138,
    no_originator_key = 139,
};

} // namespace gosterr

// The function number is accepted but ignored, and GOST_RAISE passes 0 for it.
void ERR_GOST_error(int function, int reason, const char* file, int line);
// The number is assigned at run time and can differ between processes, so compare errors by this
// call's result and not by a stored value.
int ERR_GOST_library();
// Repeated loads do nothing until an unload, which removes the texts and allows a new load. The
// flag behind both has no lock, so calls must not overlap.
void vd_eng_gost_err_load();
void vd_eng_gost_err_unload();

// A macro, not a function, so that file and line are those of the place that raises the error.
#define GOST_RAISE(reason) ERR_GOST_error(0, (reason), OPENSSL_FILE, OPENSSL_LINE)
