#!/bin/sh
# Fresh Debian 12, as root: runs every test of the suite under CTest, first
# in the normal build, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer. "test.sh default" or "test.sh asan" runs one.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
presets=${*:-default asan}
for preset in $presets; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$(nproc)"
done
