# The token model's readers of outside input: what a token holds, the host's
# local account records, and certificate and CA files.
kestrix_add_fuzz_target(certificate_files SOURCES token/CertificateFilesFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(local_users SOURCES token/LocalUsersFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(strong_password SOURCES token/StrongPasswordFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(token_users SOURCES token/TokenUsersFuzz.cpp LIBS kestrix_common)
