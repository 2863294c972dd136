#!/usr/bin/env bash
# Sets up, builds and runs every test: the release build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Windowed tests run on a private Xvfb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash "$root/tools/setup.sh"
jobs="$(nproc)"

# Each phase's wall-clock and CPU time (user+sys of everything it ran), printed as it ends and
# again as a table at the end, so that a slow test run shows where its time went. CPU time is
# the figure to compare on a shared machine: load on other cores barely changes it.
phase_table=""
run_start_ns="$(date +%s%N)"
phase() {
  local name="$1"
  shift
  local start_ns end_ns before after
  before="$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)"
  start_ns="$(date +%s%N)"
  "$@"
  end_ns="$(date +%s%N)"
  after="$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)"
  local line
  line="$(awk -v n="$name" -v w="$(( (end_ns - start_ns) / 1000000 ))" -v c="$(( after - before ))" \
    -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%-22s %8.1f s wall %8.1f s cpu", n, w / 1000, c / hz }')"
  echo "time: $line" >&2
  phase_table+="$line"$'\n'
}

# Which folder may include which (tools/include_rules.txt), before anything is compiled.
phase includes python3 "$root/tools/check_includes.py" --root "$root"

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
  phase "$preset configure" cmake --preset "$preset" -S "$root" >/dev/null
  phase "$preset build" cmake --build --preset "$preset" -j "$jobs"
  phase "$preset ctest" ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    # The Debian package of the release build, checked as an installed game.
    echo "== package =="
    phase package bash "$root/tools/package_test.sh" "$root/build/release"
  fi
done

# The browser version, played in headless Chromium through the page's own touch and mouse
# input. The first configure also builds the browser's libraries into a cache (see README).
echo "== web =="
phase "web configure" cmake --preset web -S "$root" >/dev/null
phase "web build" cmake --build --preset web -j "$jobs"
phase "web npm" npm ci --prefix "$root/tests/web" --no-audit --no-fund --loglevel=error
phase "web serve test" node --test "$root/tests/web/serve_test.mjs"
phase "web browser test" node "$root/tests/web/browser_test.mjs" "$root/build/web/site" \
  --shots "$root/build/web/shots"
# Two pages play an online match through a relay of their own on this machine.
phase "web online test" node "$root/tests/web/online_test.mjs" "$root/build/web/site" \
  --shots "$root/build/web/shots"
# Replays recorded by the desktop build verify in the browser's: both step alike and digest
# the fight's data alike, though the page's copy of that data is packed without indentation.
replay_dir="$root/build/web/desktop_replays"
rm -rf "$replay_dir" && mkdir -p "$replay_dir"
for seed in 1 2; do
  "$root/build/release/ragbox" lab match --seed "$seed" --arena "$seed" \
    --replay "$replay_dir/seed$seed.rbr" >/dev/null
done
phase "web desktop replays" node "$root/tests/web/replay_check.mjs" "$root/build/web/site" \
  "$replay_dir"/seed1.rbr "$replay_dir"/seed2.rbr
echo "== times =="
printf '%s' "$phase_table"
awk -v w="$(( ($(date +%s%N) - run_start_ns) / 1000000 ))" -v hz="$(getconf CLK_TCK)" \
  -v c="$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)" \
  'BEGIN { printf "%-22s %8.1f s wall %8.1f s cpu\n", "total", w / 1000, c / hz }'
