#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, but only what is missing, so a
# second run costs nothing. Uses sudo only when not running as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache mold
  libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev libepoxy-dev libbullet-dev libsqlite3-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libglm-dev libstb-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri
  # The Debian package and its checks.
  lintian desktop-file-utils appstream
  # The browser build and its tests: Debian's emscripten (with its Python and Node.js), the
  # tools that fetch and unpack Debian's source packages, and Chromium to play the page in.
  emscripten python3 dpkg-dev tcl fonttools chromium
  # The compressed copies of the browser build.
  brotli
  # The pictures of the designers' report (tools/lab_report.py).
  python3-matplotlib
  # The WebSocket library of the relay of online matches (tools/relay.mjs).
  node-ws
)
# npm comes with some Node.js packages and apart from others; it is only asked for when the
# machine has no npm at all, so an installed Node.js is never replaced.
if ! command -v node >/dev/null; then packages+=(nodejs); fi
if ! command -v npm >/dev/null; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
