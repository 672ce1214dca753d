# The token model's readers of outside input: what a token holds, and
# certificate and CA files.
kestrix_add_fuzz_target(certificate_files SOURCES token/CertificateFilesFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(strong_password SOURCES token/StrongPasswordFuzz.cpp LIBS kestrix_common)
