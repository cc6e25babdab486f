#!/usr/bin/env bash
# Sets everything up, starts the reference bureau server on loopback with the demo data and
# runs the client against it with a software key; the server stops when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default
cmake --build --preset default -j2 --target Vemra KVNTdbm kvnt-bureau

home=${KVNT_DEMO_HOME:-$PWD/build/demo-home}
port=8080   # the port of the loopback server row shipped with the client
mkdir -p "$home/bureau"
./build/default/tools/kvnt-bureau --listen "127.0.0.1:$port" --state "$home/bureau" --seed demo &
bureau=$!
trap 'kill $bureau 2>/dev/null || true' EXIT
sleep 1

run=()
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x900x24")
KVNT_HOME="$home" "${run[@]}" ./build/default/src/Vemra
