#!/usr/bin/env bash
# Installs what the builds and tests need from Debian's packages, once.
set -euo pipefail

packages=(cmake g++ make libgtest-dev zlib1g-dev libbenchmark-dev libgif-dev libstb-dev libimagequant-dev libjpeg62-turbo-dev libjpeg-turbo-progs libpng-dev libspng-dev libtiff-dev
          g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine32 fonts-wine xvfb xauth
          imagemagick x11-apps clang python3-pil python3-numpy ghostscript netpbm libvips-tools
          webp libwebp-dev libtiff-tools
          g++-multilib libjpeg62-turbo-dev:i386 libbenchmark-dev:i386 zlib1g-dev:i386 libgtest-dev:i386 libpng-dev:i386 time)

missing=()
for p in "${packages[@]}"; do
  if [ "$p" = wine32 ]; then p=wine32:i386; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]/wine32:i386/wine32}"
