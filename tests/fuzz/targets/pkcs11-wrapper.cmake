# The wrapper module's reader of outside input: the current-token file,
# which lies in the world-writable /tmp.
kestrix_add_fuzz_target(current_token_file SOURCES pkcs11-wrapper/CurrentTokenFileFuzz.cpp
    LIBS kestrix_pkcs11_wrapper_core)
