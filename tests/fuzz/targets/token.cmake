# The token model's readers of stored records: the host's local account
# records and the users description on a token.
kestrix_add_fuzz_target(local_users SOURCES token/LocalUsersFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(token_users SOURCES token/TokenUsersFuzz.cpp LIBS kestrix_common)
