#!/usr/bin/env bash
# Sets up, builds a release and starts the game in a window. Extra arguments go to the game.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
cmake --preset release -S "$root" >/dev/null
cmake --build --preset release
exec "$root/build/release/ragbox" "$@"
