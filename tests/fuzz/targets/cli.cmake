# The command-line tool's parsers of outside input: ldapsearch's output and
# the host's Kerberos configuration.
kestrix_add_fuzz_target(ldif SOURCES cli/LdifFuzz.cpp LIBS kestrix_cli_kit)
kestrix_add_fuzz_target(krb5_config SOURCES cli/Krb5ConfigFuzz.cpp LIBS kestrix_cli_kit)
target_include_directories(fuzz_ldif PRIVATE ${PROJECT_SOURCE_DIR}/cli)
target_include_directories(fuzz_krb5_config PRIVATE ${PROJECT_SOURCE_DIR}/cli)
# The command line with its option errors, and a token's certificate as the
# report prints it.
kestrix_add_fuzz_target(option_errors SOURCES cli/OptionErrorFuzz.cpp LIBS kestrix_cli_program)
kestrix_add_fuzz_target(report_certificate SOURCES cli/ReportCertificateFuzz.cpp LIBS kestrix_cli_program)
target_include_directories(fuzz_option_errors PRIVATE ${PROJECT_SOURCE_DIR}/cli)
target_include_directories(fuzz_report_certificate PRIVATE ${PROJECT_SOURCE_DIR}/cli)
# The journal of an interrupted run, as the next run reads it.
kestrix_add_fuzz_target(file_snapshot SOURCES cli/FileSnapshotFuzz.cpp LIBS kestrix_cli_kit)
target_include_directories(fuzz_file_snapshot PRIVATE ${PROJECT_SOURCE_DIR}/cli)
