#!/usr/bin/env bash
# Sets everything up, starts the reference bureau server on loopback with the demo data and
# runs the client against it with a software key; the server stops when the client ends.
# "bash scripts/demo.sh key" works as the key user 00000003 of 420100000000002: its certificate
# is the one in SC/ (otherwise the single user's is).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default
cmake --build --preset default -j2 --target Vemra KVNTdbm kvnt-bureau kvnt-taxkey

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
fi
if [ "${1:-}" = key ]; then
  cp "$home/certs/sub3/valid.p12" "$home/SC/demo.p12"
else
  cp "$home/certs/single/valid.p12" "$home/SC/demo.p12"
  mkdir -p "$home/SC/ca" && for d in single sub1 sub2 sub3; do cp "$home/certs/$d/tvca/tvca.pem" "$home/SC/ca/$d.pem"; done
fi
# Each certificate with the test CA that issued it: the bureau verifies signatures only with a
# certificate that chains to a CA it trusts.
register=(--register-cert-file "420100000000001:00000001:$home/certs/single/valid.pem"
          --register-ca-file "$home/certs/single/tvca/tvca.pem")
for n in 1 2 3; do
  register+=(--register-cert-file "420100000000002:0000000$n:$home/certs/sub$n/valid.pem"
             --register-ca-file "$home/certs/sub$n/tvca/tvca.pem")
done
./build/default/tools/kvnt-bureau --listen "127.0.0.1:$port" --state "$home/bureau" --seed demo "${register[@]}" &
bureau=$!
trap 'kill $bureau 2>/dev/null || true' EXIT
sleep 1
# The key user's software key, issued and activated by the bureau into the key path of the
# program folder (the key is "inserted" while the file is there).
if [ ! -f "$home/taxkey/ukey.key" ]; then
  KVNT_PASSWORD=123456 ./build/default/tools/kvnt-bureau --state "$home/bureau" issue-key --nsrlsh 420100000000002 \
    --fyhh 00000003 --out "$home/taxkey/ukey.key" --activate
fi

run=()
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x900x24")
KVNT_HOME="$home" "${run[@]}" ./build/default/src/Vemra
