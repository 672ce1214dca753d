# The log collector's record path.
kestrix_add_fuzz_target(log_records SOURCES log-server/LogRecordFuzz.cpp LIBS kestrix_log_records)
