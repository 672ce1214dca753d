# The system utilities' parsers of outside input: hex texts, versions, the
# output of dig and the distributions' release files.
kestrix_add_fuzz_target(hex SOURCES utils/HexFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(version SOURCES utils/VersionFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(dig_output SOURCES utils/DnsFuzz.cpp LIBS kestrix_common)
kestrix_add_fuzz_target(release_files SOURCES utils/DistributionFuzz.cpp LIBS kestrix_common)
