#!/bin/sh
# Fresh Debian 12, as root: installs every dependency and builds the suite.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
