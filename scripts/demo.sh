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
mkdir -p "$home/bureau" "$home/SC"
# The test certificate of the main sub-user 00000001 of the demo taxpayer 420100000000002,
# which the demo bureau has registered; a sub-user login reads its sub-account.
if [ ! -f "$home/SC/demo.p12" ]; then
  bash scripts/make-test-certs.sh "$home/certs" --taxid 420102757000002 --subaccount 00000001 >/dev/null
  cp "$home/certs/valid.p12" "$home/SC/demo.p12"
fi
./build/default/tools/kvnt-bureau --listen "127.0.0.1:$port" --state "$home/bureau" --seed demo &
bureau=$!
trap 'kill $bureau 2>/dev/null || true' EXIT
sleep 1

run=()
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x900x24")
KVNT_HOME="$home" "${run[@]}" ./build/default/src/Vemra
