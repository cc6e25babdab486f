#!/usr/bin/env bash
# Builds the release programs (no tests, no crash points) and packs them into a Debian package:
# build/release/package/kvnt_VERSION_ARCH.deb. Then unpacks it into a scratch tree and checks that
# the programs start there and that its desktop entry and metadata validate.
# Install it with: sudo apt install ./build/release/package/kvnt_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release
cmake --build --preset release -j2
rm -f build/release/package/*.deb
(cd build/release && cpack -G DEB)
deb=$(ls build/release/package/*.deb)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
"$root/usr/bin/Vemra" --version
"$root/usr/bin/kvnt" --help >/dev/null
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
echo "$deb"
