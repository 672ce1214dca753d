# The token library and the engine's standalone mode over a PKCS#11 module
# whose answers come from the input (the lying module of tests/pkcs11).
kestrix_add_fuzz_target(pkcs11_module SOURCES pkcs11/Pkcs11ModuleFuzz.cpp
    LIBS kestrix_common vdengine pkcs11_lying_control)
