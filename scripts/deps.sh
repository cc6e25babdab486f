#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the demo and the tools need.
# Both the README's commands and .ci/run call this script; keep the list here only.
set -euo pipefail
packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-serialport-dev qtkeychain-qt6-dev libgl-dev
  libsqlite3-dev libpq-dev libssl-dev libp11-dev libcurl4-openssl-dev libpugixml-dev libcpp-httplib-dev
  nlohmann-json3-dev libqrencode-dev libzip-dev libxlsxwriter-dev libexpat1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # runtime peers and test tools
  openssl softhsm2 opensc tinyproxy zbar-tools poppler-utils xvfb xauth x11-utils imagemagick
  fonts-arphic-uming fonts-wqy-microhei sqlite3 procps python3-openpyxl socat
  # responses of the local API checked against its OpenAPI description
  python3-jsonschema
  # a browser without a screen for the bureau's web page
  chromium
  # the bureau on PostgreSQL behind a load balancer (tests and bench start their own)
  postgresql haproxy
  # the .deb package and the checks of its desktop entry and metadata
  file desktop-file-utils appstream
  # a private print scheduler with printers for the printer-choice test
  cups-daemon cups-client
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
