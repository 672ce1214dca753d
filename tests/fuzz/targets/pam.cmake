# The PAM module's parser of outside input: the login record the event
# monitor reads from the user's directory.
kestrix_add_fuzz_target(login_info SOURCES pam/LoginInfoFuzz.cpp LIBS kestrix_logininfo)
