# The logon screens' parser of outside input: user names. Built from its
# source alone, so only Qt's core library is needed.
kestrix_add_fuzz_target(username
    SOURCES gui/UsernameFuzz.cpp ${PROJECT_SOURCE_DIR}/gui/primitives/Username.cpp
    LIBS Qt5::Core)
target_include_directories(fuzz_username PRIVATE ${PROJECT_SOURCE_DIR}/gui)
