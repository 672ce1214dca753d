# The PAM module's parser of outside input: the login record the event
# monitor reads from the user's directory.
kestrix_add_fuzz_target(login_info SOURCES pam/LoginInfoFuzz.cpp LIBS kestrix_logininfo)
# sssd's certificate choice prompt and selection notice, beside the regular
# expressions they once were read with.
kestrix_add_fuzz_target(certificate_selection SOURCES pam/CertificateSelectionFuzz.cpp LIBS kestrix_pam)
