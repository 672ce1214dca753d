// The reasons of PKCS#11 return values: each value PKCS#11 v2.30 names has
// the reason pkcs11_<its name>; every other value is pkcs11_unknown_error.
#include "base/XtengErrors.h"
#include "vd_engine_p11.h"

#include <array>

namespace {

// Turns a PKCS#11 return value into an engine error reason through a table filled at compile time.
// This list is the single source of the named values: makeTable expands it once into assignments,
// and vd_eng_p11_rv_reason indexes the result after a bounds check. Each entry gives the name
// twice, in upper case for the CKR_ constant and in lower case for the reason, because the
// preprocessor cannot change case. A new entry therefore needs both constants to exist.
#define VD_ENG_P11_RETURN_VALUES(X) \
    X(OK, ok) X(CANCEL, cancel) X(HOST_MEMORY, host_memory) X(SLOT_ID_INVALID, slot_id_invalid) \
    X(GENERAL_ERROR, general_error) X(FUNCTION_FAILED, function_failed) X(ARGUMENTS_BAD, arguments_bad) \
    X(NO_EVENT, no_event) X(NEED_TO_CREATE_THREADS, need_to_create_threads) X(CANT_LOCK, cant_lock) \
    X(ATTRIBUTE_READ_ONLY, attribute_read_only) X(ATTRIBUTE_SENSITIVE, attribute_sensitive) \
    X(ATTRIBUTE_TYPE_INVALID, attribute_type_invalid) X(ATTRIBUTE_VALUE_INVALID, attribute_value_invalid) \
    X(DATA_INVALID, data_invalid) X(DATA_LEN_RANGE, data_len_range) X(DEVICE_ERROR, device_error) \
    X(DEVICE_MEMORY, device_memory) X(DEVICE_REMOVED, device_removed) \
    X(ENCRYPTED_DATA_INVALID, encrypted_data_invalid) X(ENCRYPTED_DATA_LEN_RANGE, encrypted_data_len_range) \
    X(FUNCTION_CANCELED, function_canceled) X(FUNCTION_NOT_PARALLEL, function_not_parallel) \
    X(FUNCTION_NOT_SUPPORTED, function_not_supported) X(KEY_HANDLE_INVALID, key_handle_invalid) \
    X(KEY_SIZE_RANGE, key_size_range) X(KEY_TYPE_INCONSISTENT, key_type_inconsistent) \
    X(KEY_NOT_NEEDED, key_not_needed) X(KEY_CHANGED, key_changed) X(KEY_NEEDED, key_needed) \
    X(KEY_INDIGESTIBLE, key_indigestible) X(KEY_FUNCTION_NOT_PERMITTED, key_function_not_permitted) \
    X(KEY_NOT_WRAPPABLE, key_not_wrappable) X(KEY_UNEXTRACTABLE, key_unextractable) \
    X(MECHANISM_INVALID, mechanism_invalid) X(MECHANISM_PARAM_INVALID, mechanism_param_invalid) \
    X(OBJECT_HANDLE_INVALID, object_handle_invalid) X(OPERATION_ACTIVE, operation_active) \
    X(OPERATION_NOT_INITIALIZED, operation_not_initialized) X(PIN_INCORRECT, pin_incorrect) \
    X(PIN_INVALID, pin_invalid) X(PIN_LEN_RANGE, pin_len_range) X(PIN_EXPIRED, pin_expired) \
    X(PIN_LOCKED, pin_locked) X(SESSION_CLOSED, session_closed) X(SESSION_COUNT, session_count) \
    X(SESSION_HANDLE_INVALID, session_handle_invalid) \
    X(SESSION_PARALLEL_NOT_SUPPORTED, session_parallel_not_supported) X(SESSION_READ_ONLY, session_read_only) \
    X(SESSION_EXISTS, session_exists) X(SESSION_READ_ONLY_EXISTS, session_read_only_exists) \
    X(SESSION_READ_WRITE_SO_EXISTS, session_read_write_so_exists) X(SIGNATURE_INVALID, signature_invalid) \
    X(SIGNATURE_LEN_RANGE, signature_len_range) X(TEMPLATE_INCOMPLETE, template_incomplete) \
    X(TEMPLATE_INCONSISTENT, template_inconsistent) X(TOKEN_NOT_PRESENT, token_not_present) \
    X(TOKEN_NOT_RECOGNIZED, token_not_recognized) X(TOKEN_WRITE_PROTECTED, token_write_protected) \
    X(UNWRAPPING_KEY_HANDLE_INVALID, unwrapping_key_handle_invalid) \
    X(UNWRAPPING_KEY_SIZE_RANGE, unwrapping_key_size_range) \
    X(UNWRAPPING_KEY_TYPE_INCONSISTENT, unwrapping_key_type_inconsistent) \
    X(USER_ALREADY_LOGGED_IN, user_already_logged_in) X(USER_NOT_LOGGED_IN, user_not_logged_in) \
    X(USER_PIN_NOT_INITIALIZED, user_pin_not_initialized) X(USER_TYPE_INVALID, user_type_invalid) \
    X(USER_ANOTHER_ALREADY_LOGGED_IN, user_another_already_logged_in) \
    X(USER_TOO_MANY_TYPES, user_too_many_types) X(WRAPPED_KEY_INVALID, wrapped_key_invalid) \
    X(WRAPPED_KEY_LEN_RANGE, wrapped_key_len_range) X(WRAPPING_KEY_HANDLE_INVALID, wrapping_key_handle_invalid) \
    X(WRAPPING_KEY_SIZE_RANGE, wrapping_key_size_range) \
    X(WRAPPING_KEY_TYPE_INCONSISTENT, wrapping_key_type_inconsistent) \
    X(RANDOM_SEED_NOT_SUPPORTED, random_seed_not_supported) X(RANDOM_NO_RNG, random_no_rng) \
    X(DOMAIN_PARAMS_INVALID, domain_params_invalid) X(BUFFER_TOO_SMALL, buffer_too_small) \
    X(SAVED_STATE_INVALID, saved_state_invalid) X(INFORMATION_SENSITIVE, information_sensitive) \
    X(STATE_UNSAVEABLE, state_unsaveable) X(CRYPTOKI_NOT_INITIALIZED, cryptoki_not_initialized) \
    X(CRYPTOKI_ALREADY_INITIALIZED, cryptoki_already_initialized) X(MUTEX_BAD, mutex_bad) \
    X(MUTEX_NOT_LOCKED, mutex_not_locked) X(NEW_PIN_MODE, new_pin_mode) X(NEXT_OTP, next_otp) \
    X(FUNCTION_REJECTED, function_rejected)

// The highest value in the list, 0x200, which gives the table 513 entries. If a name with a higher
// value is added, this must move up with it; otherwise the assignment in makeTable falls outside
// the array and the constant evaluation fails to compile. Vendor-defined values start at
// 0x80000000 and stay outside the table.
constexpr CK_RV kLastNamed = CKR_FUNCTION_REJECTED;

// Indexed by the value; the gaps hold pkcs11_unknown_error.
constexpr std::array<int, kLastNamed + 1> makeTable()
{
    // The braces matter: before C++20 a constexpr function may not declare an uninitialized
    // variable.
    std::array<int, kLastNamed + 1> table{};
    // The fill has to come before the named entries, or it would overwrite them. Value 4, for
    // example, has no name between CKR_SLOT_ID_INVALID (3) and CKR_GENERAL_ERROR (5), so it keeps
    // this default.
    for (int& reason : table)
        reason = xteng::pkcs11_unknown_error;
// X(PIN_LOCKED, pin_locked) becomes table[CKR_PIN_LOCKED] = xteng::pkcs11_pin_locked, so index
// 0xA4 holds that reason. A misspelled name on either side stops the build.
#define VD_ENG_P11_TABLE_ENTRY(value, reason) table[CKR_##value] = xteng::pkcs11_##reason;
    VD_ENG_P11_RETURN_VALUES(VD_ENG_P11_TABLE_ENTRY)
#undef VD_ENG_P11_TABLE_ENTRY
    return table;
}

// Being constexpr, the table exists before any dynamic initialization and never changes, so
// threads can read it without a lock.
constexpr std::array<int, kLastNamed + 1> kReasons = makeTable();

} // namespace

// CKR_OK is mapped like the rest, to pkcs11_ok, so the result is a reason and not a success flag.
extern "C" int vd_eng_p11_rv_reason(CK_RV rv)
{
    // CK_RV is unsigned, so this one upper bound covers the whole range. 0xA0 gives
    // pkcs11_pin_incorrect and 0x200 is still inside, while 0x201 takes the fallback without
    // touching the array.
    return rv <= kLastNamed ? kReasons[rv] : xteng::pkcs11_unknown_error;
}
