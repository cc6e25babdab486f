#!/usr/bin/env bash
# Sets everything up, builds with the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default
cmake --build --preset default -j2
ctest --preset default
