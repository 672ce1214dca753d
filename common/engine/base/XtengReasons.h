// The reasons of the engine's error library, in the order they are
// registered: alphabetical, with codes rising from 100 along the list.
// crypt_internal shares 101 with buffer_too_small and, registered later,
// gives 101 its text; wrong_digest_len has 246; 131, 133, 229, 233 and 243
// are unused.
#pragma once

// Expanded once into the enum xteng::Reason and once into the text table, where the name itself
// becomes the text. X(rng_error, 227) gives xteng::rng_error = 227 and a row with the text
// "rng_error", so renaming an entry also changes the message users see. Codes are written out, not
// counted, so inserting a name shifts no other code. Order still matters where two entries share a
// code, since the later text replaces the earlier. The two names with 101 are equal as numbers: a
// switch cannot have a case for both, and a raised 101 does not tell them apart.
#define VD_ENG_XTENG_REASONS(X) \
    X(ambiguous_p11_uri, 100) \
    X(buffer_too_small, 101) \
    X(could_not_find_private_key, 102) \
    X(could_not_find_public_key, 103) \
    X(could_not_find_symbol_in_library, 104) \
    X(could_not_find_token, 105) \
    X(could_not_load_library, 106) \
    X(could_not_unload_library, 107) \
    X(crypt_bad_alg, 108) \
    X(crypt_has_been_already_initialized, 109) \
    X(crypt_internal, 101) \
    X(crypt_invalid_key, 110) \
    X(crypt_invalid_length, 111) \
    X(crypt_invalid_paramset, 112) \
    X(crypt_invalid_signature, 113) \
    X(crypt_not_initialized, 114) \
    X(crypt_not_padded, 115) \
    X(crypt_overlapped_data, 116) \
    X(crypt_rng_not_initialized, 117) \
    X(crypt_unknown_error, 118) \
    X(crypt_unsupported_alg, 119) \
    X(crypt_unsupported_mode, 120) \
    X(engine_has_been_already_created, 121) \
    X(engine_has_not_been_initialized, 122) \
    X(engine_not_default, 123) \
    X(error_parsing_key_transport_info, 124) \
    X(function_not_permitted, 125) \
    X(invalid_cipher_param_oid, 126) \
    X(invalid_iv_length, 127) \
    X(invalid_mac_key_size, 128) \
    X(mac_key_not_set, 129) \
    X(mutex_lock_failed, 130) \
    X(mutex_unlock_failed, 132) \
    X(no_ec_group, 134) \
    X(no_peer_key, 135) \
    X(no_pkcs11_library_loaded, 136) \
    X(no_public_key, 137) \
    X(pkcs11_arguments_bad, 138) \
    X(pkcs11_attribute_read_only, 139) \
    X(pkcs11_attribute_sensitive, 140) \
    X(pkcs11_attribute_type_invalid, 141) \
    X(pkcs11_attribute_value_invalid, 142) \
    X(pkcs11_buffer_too_small, 143) \
    X(pkcs11_cancel, 144) \
    X(pkcs11_cant_lock, 145) \
    X(pkcs11_cryptoki_already_initialized, 146) \
    X(pkcs11_cryptoki_not_initialized, 147) \
    X(pkcs11_data_invalid, 148) \
    X(pkcs11_data_len_range, 149) \
    X(pkcs11_device_error, 150) \
    X(pkcs11_device_memory, 151) \
    X(pkcs11_device_removed, 152) \
    X(pkcs11_domain_params_invalid, 153) \
    X(pkcs11_encrypted_data_invalid, 154) \
    X(pkcs11_encrypted_data_len_range, 155) \
    X(pkcs11_function_canceled, 156) \
    X(pkcs11_function_failed, 157) \
    X(pkcs11_function_not_parallel, 158) \
    X(pkcs11_function_not_supported, 159) \
    X(pkcs11_function_rejected, 160) \
    X(pkcs11_general_error, 161) \
    X(pkcs11_host_memory, 162) \
    X(pkcs11_information_sensitive, 163) \
    X(pkcs11_key_changed, 164) \
    X(pkcs11_key_function_not_permitted, 165) \
    X(pkcs11_key_handle_invalid, 166) \
    X(pkcs11_key_indigestible, 167) \
    X(pkcs11_key_needed, 168) \
    X(pkcs11_key_not_needed, 169) \
    X(pkcs11_key_not_wrappable, 170) \
    X(pkcs11_key_size_range, 171) \
    X(pkcs11_key_type_inconsistent, 172) \
    X(pkcs11_key_unextractable, 173) \
    X(pkcs11_mechanism_invalid, 174) \
    X(pkcs11_mechanism_param_invalid, 175) \
    X(pkcs11_mutex_bad, 176) \
    X(pkcs11_mutex_not_locked, 177) \
    X(pkcs11_need_to_create_threads, 178) \
    X(pkcs11_new_pin_mode, 179) \
    X(pkcs11_next_otp, 180) \
    X(pkcs11_no_event, 181) \
    X(pkcs11_object_handle_invalid, 182) \
    X(pkcs11_ok, 183) \
    X(pkcs11_operation_active, 184) \
    X(pkcs11_operation_not_initialized, 185) \
    X(pkcs11_pin_expired, 186) \
    X(pkcs11_pin_incorrect, 187) \
    X(pkcs11_pin_invalid, 188) \
    X(pkcs11_pin_len_range, 189) \
    X(pkcs11_pin_locked, 190) \
    X(pkcs11_random_no_rng, 191) \
    X(pkcs11_random_seed_not_supported, 192) \
    X(pkcs11_saved_state_invalid, 193) \
    X(pkcs11_session_closed, 194) \
    X(pkcs11_session_count, 195) \
    X(pkcs11_session_exists, 196) \
    X(pkcs11_session_handle_invalid, 197) \
    X(pkcs11_session_parallel_not_supported, 198) \
    X(pkcs11_session_read_only, 199) \
    X(pkcs11_session_read_only_exists, 200) \
    X(pkcs11_session_read_write_so_exists, 201) \
    X(pkcs11_signature_invalid, 202) \
    X(pkcs11_signature_len_range, 203) \
    X(pkcs11_slot_id_invalid, 204) \
    X(pkcs11_state_unsaveable, 205) \
    X(pkcs11_template_incomplete, 206) \
    X(pkcs11_template_inconsistent, 207) \
    X(pkcs11_token_not_present, 208) \
    X(pkcs11_token_not_recognized, 209) \
    X(pkcs11_token_write_protected, 210) \
    X(pkcs11_unknown_error, 211) \
    X(pkcs11_unwrapping_key_handle_invalid, 212) \
    X(pkcs11_unwrapping_key_size_range, 213) \
    X(pkcs11_unwrapping_key_type_inconsistent, 214) \
    X(pkcs11_user_already_logged_in, 215) \
    X(pkcs11_user_another_already_logged_in, 216) \
    X(pkcs11_user_not_logged_in, 217) \
    X(pkcs11_user_pin_not_initialized, 218) \
    X(pkcs11_user_too_many_types, 219) \
    X(pkcs11_user_type_invalid, 220) \
    X(pkcs11_wrapped_key_invalid, 221) \
    X(pkcs11_wrapped_key_len_range, 222) \
    X(pkcs11_wrapping_key_handle_invalid, 223) \
    X(pkcs11_wrapping_key_size_range, 224) \
    X(pkcs11_wrapping_key_type_inconsistent, 225) \
    X(references_remained, 226) \
    X(rng_error, 227) \
    X(session_not_set, 228) \
    X(unknown_key_type, 230) \
    X(unknown_oid, 231) \
    X(unsupported_attr_type, 232) \
    X(value_has_been_already_set, 234) \
    X(wrong_context, 235) \
    X(wrong_ctrl, 236) \
    X(wrong_data_from_token, 237) \
    X(wrong_digest_len, 246) \
    X(wrong_engine_id, 238) \
    X(wrong_kek_len, 239) \
    X(wrong_key, 240) \
    X(wrong_key_len, 241) \
    X(wrong_mac_len, 242) \
    X(wrong_ukm_len, 244) \
    X(wrong_uri, 245)

// The engine's operation names. OpenSSL 3 keeps no function in an error
// code, so this table registers nothing; it is loaded for completeness.
#define VD_ENG_XTENG_FUNCTIONS(X) \
    X(alloc_data) \
    X(bool_caller) \
    X(choose_device) \
    X(cipher_asn1_to_param) \
    X(cipher_cleanup) \
    X(cipher_ctrl) \
    X(cipher_init) \
    X(cipher_operation) \
    X(cipher_param_to_asn1) \
    X(create_ciphers) \
    X(create_digests) \
    X(decode_hex) \
    X(digest_copy) \
    X(digest_ctrl) \
    X(digest_final) \
    X(digest_init) \
    X(digest_update) \
    X(ec_key_derive_vko) \
    X(engine_bind) \
    X(engine_ciphers) \
    X(engine_create) \
    X(engine_digests) \
    X(fill_p11_template) \
    X(find_keypair) \
    X(find_object) \
    X(find_rand_token) \
    X(get0_ec_key) \
    X(get0_rsa_key) \
    X(get1_micalg_string) \
    X(get_devices) \
    X(handle_ctrl) \
    X(init_algorithm_nid) \
    X(init_paramset_nid) \
    X(load_key) \
    X(load_pin) \
    X(mac_cleanup) \
    X(mac_copy) \
    X(mac_ctrl) \
    X(mac_final) \
    X(mac_init) \
    X(mac_init_internal) \
    X(mac_set_key) \
    X(mac_set_key_with_custom_paramset) \
    X(mac_set_tlstree_key) \
    X(mac_update) \
    X(make_gkt) \
    X(make_pst) \
    X(match_token) \
    X(open_session) \
    X(parse) \
    X(parse_attr) \
    X(parse_gkt) \
    X(parse_pin_source) \
    X(parse_pst) \
    X(parse_type) \
    X(point2lebinpad) \
    X(rand_bytes) \
    X(vd_eng_cow_buffer_add) \
    X(vd_eng_crypter_cipher_update) \
    X(vd_eng_crypter_clone) \
    X(vd_eng_crypter_prepare_cipher) \
    X(vd_eng_crypter_set1_key) \
    X(vd_eng_decrypt) \
    X(vd_eng_decrypt_key_4357) \
    X(vd_eng_decrypt_key_kimp15) \
    X(vd_eng_derive) \
    X(vd_eng_dl_close) \
    X(vd_eng_dl_open) \
    X(vd_eng_dl_sym) \
    X(vd_eng_ec_key_init) \
    X(vd_eng_ec_key_set_pub_key) \
    X(vd_eng_ec_key_sign) \
    X(vd_eng_ec_key_verify) \
    X(vd_eng_encrypt) \
    X(vd_eng_encrypt_key_4357) \
    X(vd_eng_encrypt_key_kexp15) \
    X(vd_eng_get0_crypt) \
    X(vd_eng_get_gost_key) \
    X(vd_eng_gost3412_crypter_asn1_to_param) \
    X(vd_eng_gost3412_crypter_clone) \
    X(vd_eng_gost3412_crypter_ctrl) \
    X(vd_eng_gost3412_crypter_init) \
    X(vd_eng_gost3412_crypter_param_to_asn1) \
    X(vd_eng_gost3412_crypter_set1_key_) \
    X(vd_eng_gost3412_omac_crypter_asn1_to_param) \
    X(vd_eng_gost3412_omac_crypter_cipher_update) \
    X(vd_eng_gost3412_omac_crypter_param_to_asn1) \
    X(vd_eng_gost3412_omac_crypter_prepare_cipher) \
    X(vd_eng_gost89_crypter_asn1_to_param) \
    X(vd_eng_gost89_crypter_init) \
    X(vd_eng_gost89_crypter_param_to_asn1) \
    X(vd_eng_hard_digester_add1_p11_sess) \
    X(vd_eng_hard_digester_final) \
    X(vd_eng_hard_ec_key_derive) \
    X(vd_eng_hard_ec_key_derive_vko) \
    X(vd_eng_hard_rsa_key_decrypt) \
    X(vd_eng_hard_rsa_key_sign) \
    X(vd_eng_invalidate) \
    X(vd_eng_invalidate_p11_evp_pkey) \
    X(vd_eng_md_add1_p11_session) \
    X(vd_eng_mtx_init) \
    X(vd_eng_new_p11_evp_pkey) \
    X(vd_eng_p11_gost_dealer_derive_keg) \
    X(vd_eng_p11_gost_dealer_derive_vko) \
    X(vd_eng_p11_gost_dealer_sign) \
    X(vd_eng_p11_rsa_dealer_get_mechanism) \
    X(vd_eng_p11_rsa_dealer_sign) \
    X(vd_eng_p11_sess_cancel_function) \
    X(vd_eng_p11_sess_copy_object) \
    X(vd_eng_p11_sess_create_object) \
    X(vd_eng_p11_sess_decrypt) \
    X(vd_eng_p11_sess_decrypt_digest_update) \
    X(vd_eng_p11_sess_decrypt_final) \
    X(vd_eng_p11_sess_decrypt_init) \
    X(vd_eng_p11_sess_decrypt_update) \
    X(vd_eng_p11_sess_decrypt_verify_update) \
    X(vd_eng_p11_sess_derive_key) \
    X(vd_eng_p11_sess_destroy_object) \
    X(vd_eng_p11_sess_digest) \
    X(vd_eng_p11_sess_digest_encrypt_update) \
    X(vd_eng_p11_sess_digest_final) \
    X(vd_eng_p11_sess_digest_init) \
    X(vd_eng_p11_sess_digest_key) \
    X(vd_eng_p11_sess_digest_update) \
    X(vd_eng_p11_sess_encrypt) \
    X(vd_eng_p11_sess_encrypt_final) \
    X(vd_eng_p11_sess_encrypt_init) \
    X(vd_eng_p11_sess_encrypt_update) \
    X(vd_eng_p11_sess_find_objects) \
    X(vd_eng_p11_sess_find_objects_final) \
    X(vd_eng_p11_sess_find_objects_init) \
    X(vd_eng_p11_sess_generate_key) \
    X(vd_eng_p11_sess_generate_key_pair) \
    X(vd_eng_p11_sess_generate_random) \
    X(vd_eng_p11_sess_get_attribute_value) \
    X(vd_eng_p11_sess_get_function_status) \
    X(vd_eng_p11_sess_get_object_size) \
    X(vd_eng_p11_sess_get_operation_state) \
    X(vd_eng_p11_sess_get_session_info) \
    X(vd_eng_p11_sess_lock) \
    X(vd_eng_p11_sess_login) \
    X(vd_eng_p11_sess_logout) \
    X(vd_eng_p11_sess_seed_random) \
    X(vd_eng_p11_sess_set_attribute_value) \
    X(vd_eng_p11_sess_set_operation_state) \
    X(vd_eng_p11_sess_sign) \
    X(vd_eng_p11_sess_sign_encrypt_update) \
    X(vd_eng_p11_sess_sign_final) \
    X(vd_eng_p11_sess_sign_init) \
    X(vd_eng_p11_sess_sign_recover) \
    X(vd_eng_p11_sess_sign_recover_init) \
    X(vd_eng_p11_sess_sign_update) \
    X(vd_eng_p11_sess_unlock) \
    X(vd_eng_p11_sess_unwrap_key) \
    X(vd_eng_p11_sess_verify) \
    X(vd_eng_p11_sess_verify_final) \
    X(vd_eng_p11_sess_verify_init) \
    X(vd_eng_p11_sess_verify_recover) \
    X(vd_eng_p11_sess_verify_recover_init) \
    X(vd_eng_p11_sess_verify_update) \
    X(vd_eng_p11_sess_wrap_key) \
    X(vd_eng_public_key_to_buf) \
    X(vd_eng_rsa_key_init) \
    X(vd_eng_set_ossl_pub_key_from_buf) \
    X(vd_eng_set_ossl_pub_key_from_crypt) \
    X(vd_eng_sign) \
    X(vd_eng_soft_ec_key_derive_keg) \
    X(vd_eng_soft_ec_key_generate) \
    X(vd_eng_soft_ec_key_set_priv_key) \
    X(vd_eng_soft_ec_key_sign) \
    X(vd_eng_standalone_destroy) \
    X(vd_eng_standalone_set_pkcs11_path) \
    X(vd_eng_standalone_set_rand_token) \
    X(vd_eng_unload_engine) \
    X(vd_eng_verify) \
    X(set_ossl_priv_key_from_buf) \
    X(soft_digester_constructor) \
    X(soft_digester_final) \
    X(xt_get_algorithm_nid)
