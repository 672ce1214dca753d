# The GOST keys, certificates, signatures, enveloped messages, cipher
# parameters, authenticated decryption, key unwraps and the PIN file.
add_library(gost_fuzz_support STATIC
    gost/GostFuzzSupport.cpp
    gost/GostFuzzKeys.cpp
    gost/GostPrimitives.cpp)
target_include_directories(gost_fuzz_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/gost)
target_link_libraries(gost_fuzz_support PUBLIC kestrix_fuzz_support vdengine_test_support vdgost)

foreach(target IN ITEMS
        private_key:PrivateKeyFuzz
        public_key:PublicKeyFuzz
        key_params:KeyParamsFuzz
        signature:SignatureFuzz
        certificate:CertificateFuzz
        cms_decrypt:CmsDecryptFuzz
        key_transport:KeyTransportFuzz
        cipher_params:CipherParamsFuzz
        mgm_open:MgmOpenFuzz
        key_unwrap:KeyUnwrapFuzz
        pin_file:PinFileFuzz)
    string(REPLACE ":" ";" parts ${target})
    list(GET parts 0 name)
    list(GET parts 1 source)
    kestrix_add_fuzz_target(gost_${name} SOURCES gost/${source}.cpp LIBS gost_fuzz_support)
endforeach()
