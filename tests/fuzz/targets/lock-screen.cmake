# The lock screen's reader of the PAM helper's lines.
kestrix_add_fuzz_target(lock_pam_line
    SOURCES lock-screen/LockPamLineFuzz.cpp ${PROJECT_SOURCE_DIR}/gui/lock-screen/LockPamLine.cpp
    LIBS nlohmann_json::nlohmann_json)
target_include_directories(fuzz_lock_pam_line PRIVATE ${PROJECT_SOURCE_DIR}/gui)
