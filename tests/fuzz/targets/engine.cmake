# The engine's parsers of outside input.
kestrix_add_fuzz_target(pkcs11_uri SOURCES engine/Pkcs11UriFuzz.cpp LIBS vdengine)
