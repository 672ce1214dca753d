# The foundation's parsers of outside input: INI files (read and edited line by line), PAM prompts and
# conversations, the host configuration and its CA bundle.
kestrix_add_fuzz_target(ini SOURCES core/IniFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(ini_text SOURCES core/IniTextFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(pam_prompts SOURCES core/PamPromptsFuzz.cpp LIBS kestrix_common)
kestrix_translated_test(fuzz_pam_prompts)
kestrix_add_fuzz_target(pam_conversation SOURCES core/PamConversationFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(global_config SOURCES core/GlobalConfigFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(ca_file SOURCES core/CaFileFuzz.cpp LIBS kestrix_common)
