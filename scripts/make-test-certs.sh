#!/usr/bin/env bash
# Makes test certificates for the CA functions with the openssl command line:
#   OUTDIR/tvca/tvca.pem          test CA with the provincial issuer name (install into SC/ca/)
#   OUTDIR/{valid,expired,other}.{key,pem,p12}
#                                 taxpayer certificates (RSA 1024) issued by it: valid 2020-2049,
#                                 expired at the start of 2020, and one for another taxpayer
#   OUTDIR/foreign.{key,pem,p12}  the same taxpayer, issued by an unrelated CA
#   OUTDIR/long.{key,pem,p12}     the same taxpayer with an RSA 2048 key, issued by tvca
#   OUTDIR/forged.{key,pem,p12}   the same taxpayer, issued by fake-tvca: a CA that bears the
#                                 provincial issuer name but another key
#   OUTDIR/tls/{tls-ca.pem,server.pem,server.key}
#                                 a TLS server certificate for 127.0.0.1 and localhost (for
#                                 kvnt-bureau --tls-cert/--tls-key) and the CA that issued it
#   OUTDIR/token-PIN/softhsm2.conf
#                                 for every --token PIN: a SoftHSM2 token holding valid.key and
#                                 valid.pem, its user PIN PIN (point SOFTHSM2_CONF at the file)
# Every certificate carries the tax number (1.2.86.11.7.5) and the sub-account number
# (2.4.16.11.7.4 and 1.3.6.1.4.1.5315.100.5.11) as UTF8String extensions.
set -euo pipefail

usage() {
  cat <<EOF
usage: $0 OUTDIR [--taxid T] [--other-taxid T] [--subaccount S] [--password P] [--token PIN]...
  --taxid T        tax number of valid, expired and foreign (default 35010012345678X)
  --other-taxid T  tax number of other (default 350100999999999)
  --subaccount S   sub-account number of every certificate (default 00000001)
  --password P     password of the .p12 files (default empty)
  --token PIN      also make a SoftHSM2 token with this user PIN (repeatable)
  --module PATH    PKCS#11 module for the token import (default /usr/lib/softhsm/libsofthsm2.so)
EOF
  exit 2
}

[ $# -ge 1 ] || usage
out=$1; shift
taxid=35010012345678X
other_taxid=350100999999999
subaccount=00000001
password=
module=/usr/lib/softhsm/libsofthsm2.so
tokens=()
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case $1 in
    --taxid) taxid=$2 ;;
    --other-taxid) other_taxid=$2 ;;
    --subaccount) subaccount=$2 ;;
    --password) password=$2 ;;
    --token) tokens+=("$2") ;;
    --module) module=$2 ;;
    *) usage ;;
  esac
  shift 2
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A CA's working folder for `openssl ca`, which alone can set past start and end dates.
make_ca() { # name subject
  local dir=$out/$1
  mkdir -p "$dir" "$work/$1/new"
  : >"$work/$1/index.txt"
  cat >"$work/$1/ca.cnf" <<EOF
[ca]
default_ca = ca_section
[ca_section]
dir = $work/$1
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir/new
certificate = $dir/$1.pem
private_key = $dir/$1.key
default_md = sha256
policy = policy_any
unique_subject = no
email_in_dn = no
[policy_any]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
commonName = supplied
[req]
distinguished_name = req_dn
[req_dn]
[ca_ext]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
EOF
  openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$dir/$1.key"
  openssl req -new -config "$work/$1/ca.cnf" -key "$dir/$1.key" -subj "$2" -out "$work/$1/ca.csr"
  # Self-signed through `openssl ca` for a start date in the past: tests check chains at fixed dates.
  echo 01 >"$work/$1/serial"
  openssl ca -batch -notext -selfsign -config "$work/$1/ca.cnf" -keyfile "$dir/$1.key" -extensions ca_ext \
    -startdate 20000101000000Z -enddate 20991231235959Z -in "$work/$1/ca.csr" -out "$dir/$1.pem" \
    2>"$work/ca.log" || { cat "$work/ca.log" >&2; exit 1; }
  echo 1A2B3C01 >"$work/$1/serial"
}

issue() { # ca name taxid startdate enddate [bits]
  local ca=$1 name=$2 bits=${6:-1024}
  cat >"$work/$name.ext" <<EOF
[taxpayer_ext]
basicConstraints = CA:false
keyUsage = critical,digitalSignature,nonRepudiation
1.2.86.11.7.5 = ASN1:UTF8String:$3
2.4.16.11.7.4 = ASN1:UTF8String:$subaccount
1.3.6.1.4.1.5315.100.5.11 = ASN1:UTF8String:$subaccount
EOF
  openssl genpkey -quiet -algorithm RSA -pkeyopt "rsa_keygen_bits:$bits" -out "$out/$name.key"
  openssl req -new -key "$out/$name.key" -subj "/C=CN/O=Test Taxpayer/CN=$3" -out "$work/$name.csr"
  openssl ca -batch -notext -config "$work/$ca/ca.cnf" -extfile "$work/$name.ext" \
    -extensions taxpayer_ext -startdate "$4" -enddate "$5" -in "$work/$name.csr" -out "$out/$name.pem" \
    2>"$work/ca.log" || { cat "$work/ca.log" >&2; exit 1; }
  openssl pkcs12 -export -inkey "$out/$name.key" -in "$out/$name.pem" -certfile "$out/$ca/$ca.pem" \
    -name "$name" -passout "pass:$password" -out "$out/$name.p12"
}

make_tls() {
  local dir=$out/tls
  mkdir -p "$dir"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tls-ca.key" -subj "/CN=Test TLS CA" -days 18250 \
    -addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign -out "$dir/tls-ca.pem" \
    2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout "$dir/server.key" -subj "/CN=127.0.0.1" -out "$work/server.csr" \
    2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$dir/tls-ca.pem" -CAkey "$work/tls-ca.key" -set_serial 2 \
    -days 18250 -extfile "$work/server.ext" -out "$dir/server.pem" 2>/dev/null
}

make_token() { # pin
  local dir=$out/token-$1
  rm -rf "$dir"
  mkdir -p "$dir/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$dir/tokens" \
    >"$dir/softhsm2.conf"
  export SOFTHSM2_CONF=$dir/softhsm2.conf
  softhsm2-util --init-token --free --label kvnt --so-pin 87654321 --pin "$1" >/dev/null
  openssl pkey -in "$out/valid.key" -outform DER -out "$work/valid.key.der"
  openssl x509 -in "$out/valid.pem" -outform DER -out "$work/valid.der"
  pkcs11-tool --module "$module" --token-label kvnt --login --pin "$1" \
    --write-object "$work/valid.key.der" --type privkey --id 01 --label taxpayer >/dev/null
  pkcs11-tool --module "$module" --token-label kvnt --login --pin "$1" \
    --write-object "$work/valid.der" --type cert --id 01 --label taxpayer >/dev/null
}

make_ca tvca "/C=CN/ST=TAVEN/L=DELKA/O=Taveni Digital Certificate Authority Center CO.LTD/CN=TVCA"
make_ca foreign-ca "/C=CN/O=Unrelated Test CA/CN=Unrelated CA"
make_ca fake-tvca "/C=CN/ST=TAVEN/L=DELKA/O=Taveni Digital Certificate Authority Center CO.LTD/CN=TVCA"
issue tvca valid "$taxid" 20200101000000Z 20491231235959Z
issue tvca expired "$taxid" 20190101000000Z 20200101000000Z
issue tvca other "$other_taxid" 20200101000000Z 20491231235959Z
issue foreign-ca foreign "$taxid" 20200101000000Z 20491231235959Z
issue tvca long "$taxid" 20200101000000Z 20491231235959Z 2048
issue fake-tvca forged "$taxid" 20200101000000Z 20491231235959Z
make_tls
for pin in ${tokens[@]+"${tokens[@]}"}; do
  make_token "$pin"
done
