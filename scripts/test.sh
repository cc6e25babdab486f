#!/usr/bin/env bash
# Sets everything up, builds with the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler cache hits across clones in other folders: paths inside the tree count as relative.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
bash scripts/deps.sh
cmake --preset default
cmake --build --preset default -j2
ctest --preset default
