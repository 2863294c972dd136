#!/usr/bin/env bash
# Sets up, builds the browser version and serves it on http://127.0.0.1:8080 until Ctrl-C.
# The first build also builds the libraries it needs from Debian's source packages, once, into
# a cache folder outside this tree (tools/web_deps.sh). Extra arguments: a port number.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
cd "$root"
cmake --preset web >/dev/null
cmake --build --preset web
exec node "$root/tools/web_serve.mjs" "$root/build/web/site" "${1:-8080}"
