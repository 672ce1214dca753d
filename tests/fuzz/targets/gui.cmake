# The logon screens' parser of outside input: user names. Built from its
# source alone, so only Qt's core library is needed.
kestrix_add_fuzz_target(username
    SOURCES gui/UsernameFuzz.cpp ${PROJECT_SOURCE_DIR}/gui/primitives/records/Username.cpp
    LIBS Qt5::Core)
target_include_directories(fuzz_username PRIVATE ${PROJECT_SOURCE_DIR}/gui)

# The lock screen's readers of what localectl and setxkbmap print (and of
# the saved setting, which has setxkbmap's form).
kestrix_add_fuzz_target(keyboard_info
    SOURCES gui/KeyboardInfoFuzz.cpp ${PROJECT_SOURCE_DIR}/gui/managers/KeyboardInfo.cpp
        ${PROJECT_SOURCE_DIR}/gui/managers/KeyboardState.cpp ${PROJECT_SOURCE_DIR}/gui/managers/GroupSwitchOptions.cpp
    LIBS Qt5::Core Qt5::Gui)
target_include_directories(fuzz_keyboard_info PRIVATE ${PROJECT_SOURCE_DIR}/gui)

# The logon screens' sorting of a PAM conversation's prompts.
kestrix_add_fuzz_target(pam_request_kind
    SOURCES gui/PamRequestKindFuzz.cpp ${PROJECT_SOURCE_DIR}/gui/managers/PamRequestKind.cpp
    LIBS Qt5::Core kestrix_common)
target_include_directories(fuzz_pam_request_kind PRIVATE ${PROJECT_SOURCE_DIR}/gui)
