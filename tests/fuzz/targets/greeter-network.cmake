# The greeter's reader of pkaction's verbose report, built from its source
# alone.
kestrix_add_fuzz_target(polkit_report
    SOURCES greeter-network/PolkitReportFuzz.cpp ${PROJECT_SOURCE_DIR}/gui/fly-dm-plugin/network/PolkitReport.cpp)
target_include_directories(fuzz_polkit_report PRIVATE ${PROJECT_SOURCE_DIR}/gui)
