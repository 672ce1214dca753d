# The token model's readers of what a token holds.
kestrix_add_fuzz_target(strong_password SOURCES token/StrongPasswordFuzz.cpp LIBS kestrix_common)
