#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Windowed tests run on a private Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
jobs="$(nproc)"

# Which folder may include which (tools/include_rules.txt), before anything is compiled.
python3 "$root/tools/check_includes.py" --root "$root"

# A virtual display of our own for the windowed tests, stopped when this script ends.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=":$(( 90 + RANDOM % 100 ))"
  Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  sleep 1
fi

for preset in release asan-ubsan; do
  echo "== $preset =="
  cmake --preset "$preset" -S "$root" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    # The Debian package of the release build, checked as an installed game.
    echo "== package =="
    bash "$root/tools/package_test.sh" "$root/build/release"
  fi
done

# The browser version, played in headless Chromium through the page's own touch and mouse
# input. The first configure also builds the browser's libraries into a cache (see README).
echo "== web =="
(cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web -j "$jobs")
npm ci --prefix "$root/tests/web" --no-audit --no-fund --loglevel=error
node --test "$root/tests/web/serve_test.mjs"
node "$root/tests/web/browser_test.mjs" "$root/build/web/site" --shots "$root/build/web/shots"
