# The token model's readers of outside input: certificate and CA files.
kestrix_add_fuzz_target(certificate_files SOURCES token/CertificateFilesFuzz.cpp LIBS kestrix_common)
