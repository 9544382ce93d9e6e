#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test (Debian 12).
# Idempotent: packages already present are left alone. Run as root (or with sudo).
set -euo pipefail

packages=(
  build-essential cmake pkg-config git ca-certificates
  libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
  fonts-comic-neue fonts-dejavu-core
  librsvg2-dev librsvg2-bin libpng-dev
  liblzf-dev libpugixml-dev nlohmann-json3-dev
  libssl-dev libcurl4-openssl-dev libcpp-httplib-dev libsqlite3-dev libzip-dev
  libpq-dev postgresql
  libvorbis-dev libsoundtouch-dev
  fluidsynth timgm6mb-soundfont
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg libyuv-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libnotify-dev
  clang libclang-rt-14-dev
  xvfb xauth
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
