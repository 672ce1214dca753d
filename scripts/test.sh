#!/bin/sh
# Fresh Debian 12, as root: runs every test of the suite under CTest, first
# in the normal build, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer. "test.sh default" or "test.sh asan" runs one.
# On fewer than four cores the sanitizer pass would not fit CI's time, so
# only the normal build runs there unless presets are named.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cores=$(nproc)
if [ $# -gt 0 ]; then
    presets=$*
elif [ "$cores" -ge 4 ]; then
    presets="default asan"
else
    presets=default
    echo "test.sh: $cores cores: the sanitizer pass is left out (name it: test.sh asan)"
fi
for preset in $presets; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
    # A test that fails is run once more: a few tests of processes on private
    # buses and X servers still fail now and then on a busy machine. One
    # that fails twice fails the run.
    ctest --preset "$preset" -j "$cores" --repeat until-pass:2
done
