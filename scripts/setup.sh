#!/bin/sh
# Fresh Debian 12, as root: installs every dependency, builds the suite, then
# runs its main job in the sandbox on a test token (scripts/main-job.sh).
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
tests/sandbox/kestrix-sandbox ./scripts/main-job.sh build/default
