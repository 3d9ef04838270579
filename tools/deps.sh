#!/usr/bin/env bash
# Installs what building, running and testing Rotfall needs on Debian 12 (as root).
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  zlib1g-dev libpng-dev libenet-dev libglew-dev libsdl2-dev
  libopenal-dev libvorbis-dev libopenmpt-dev libsodium-dev libsqlite3-dev
  libxml2-dev libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev
  ffmpeg
  xvfb xauth libgl1-mesa-dri mesa-utils
  libfreetype-dev xfonts-base python3
  libwxgtk3.2-dev ngircd stun-server geoip-database geoip-bin
  iproute2 nftables
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
