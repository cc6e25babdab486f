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
# Test certificates: the single user's is installed in SC/ (issuing signs with it); the ones
# of the sub-users of 420100000000002 are made beside it, for switching (see the README).
if [ ! -f "$home/certs/single/valid.pem" ]; then
  bash scripts/make-test-certs.sh "$home/certs/single" >/dev/null
  for n in 1 2 3; do
    bash scripts/make-test-certs.sh "$home/certs/sub$n" --taxid 420102757000002 --subaccount 0000000$n >/dev/null
  done
  cp "$home/certs/single/valid.p12" "$home/SC/demo.p12"
  mkdir -p "$home/SC/ca" && for d in single sub1 sub2 sub3; do cp "$home/certs/$d/tvca/tvca.pem" "$home/SC/ca/$d.pem"; done
fi
register=(--register-cert-file "420100000000001:00000001:$home/certs/single/valid.pem")
for n in 1 2 3; do
  register+=(--register-cert-file "420100000000002:0000000$n:$home/certs/sub$n/valid.pem")
done
./build/default/tools/kvnt-bureau --listen "127.0.0.1:$port" --state "$home/bureau" --seed demo "${register[@]}" &
bureau=$!
trap 'kill $bureau 2>/dev/null || true' EXIT
sleep 1

run=()
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x900x24")
KVNT_HOME="$home" "${run[@]}" ./build/default/src/Vemra
