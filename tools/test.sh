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
# the figure to compare on a shared machine: load on other cores barely changes it. A phase's
# command runs in a subshell of its own, which reads its children's CPU time from /proc as it
# ends: the shell's own account would also take in the browser lane below (a background
# subshell) whenever it happens to be reaped. Each phase's line is appended to $phase_file,
# so that the table holds the phases of both lanes.
phase_file="$(mktemp)"
run_start_ns="$(date +%s%N)"
phase() {
  local name="$1"
  shift
  local start_ns end_ns cpu_file status=0
  cpu_file="$(mktemp)"
  start_ns="$(date +%s%N)"
  (
    set +e
    "$@"
    code=$?
    awk '{print $16 + $17}' "/proc/$BASHPID/stat" >"$cpu_file"
    exit "$code"
  ) || status=$?
  end_ns="$(date +%s%N)"
  local line
  line="$(awk -v n="$name" -v w="$(( (end_ns - start_ns) / 1000000 ))" -v c="$(cat "$cpu_file")" \
    -v hz="$(getconf CLK_TCK)" -v s="$(( (start_ns - run_start_ns) / 1000000 ))" \
    'BEGIN { printf "%-22s %8.1f s wall %8.1f s cpu  (from %6.1f s)", n, w / 1000, c / hz, s / 1000 }')"
  rm -f "$cpu_file"
  echo "time: $line" >&2
  echo "$line" >>"$phase_file"
  return "$status"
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

# The browser lane: the browser's libraries (built into their cache by the first configure),
# the browser build, and the page played in headless Chromium through its own touch and mouse
# input. It shares nothing with the native builds, and much of it leaves a core idle (SDL's
# configure runs its checks one at a time, linking and compressing the page are single
# programs, and the browser test mostly waits on the page), so it runs beside the native lane
# instead of after it, on the cores those phases leave idle. Its output goes to its own log,
# printed whole when it ends, so the two lanes' lines do not interleave. RAGBOX_TEST_SERIAL=1
# runs it after the native lane instead, as one lane (to compare the two, or to read one
# phase's time without the other lane's load on it).
web_log="$root/build/web-lane.log"
mkdir -p "$root/build"
web_lane() {
  set -e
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
}
# The lane gets a process group of its own (job control), so that a failure of the native lane
# stops it and everything it started, rather than leaving builds or a browser running on.
web_pid=""
if [ "${RAGBOX_TEST_SERIAL:-0}" != 1 ]; then
  set -m
  ( web_lane ) >"$web_log" 2>&1 </dev/null &
  web_pid=$!
  set +m
fi
trap '[ -z "$web_pid" ] || kill -- -"$web_pid" 2>/dev/null || true; kill "${xvfb_pid:-}" 2>/dev/null || true
      rm -f "$phase_file"' EXIT

for preset in release asan-ubsan; do
  echo "== $preset =="
  phase "$preset configure" cmake --preset "$preset" -S "$root" >/dev/null
  phase "$preset build" cmake --build --preset "$preset" -j "$jobs"
  # One test more than there are cores: the online matches wait on their relay's real-time
  # windows (one sits 40 s on 4 CPU seconds), and on a two-core machine each of them held a
  # core's slot idle while it waited.
  phase "$preset ctest" ctest --preset "$preset" -j "$((jobs + 1))"
  if [ "$preset" = release ]; then
    # The Debian package of the release build, checked as an installed game.
    echo "== package =="
    phase package bash "$root/tools/package_test.sh" "$root/build/release"
  fi
done

if [ -z "$web_pid" ]; then
  ( web_lane ) </dev/null
else
  web_status=0
  wait "$web_pid" || web_status=$?
  cat "$web_log"
  if [ "$web_status" -ne 0 ]; then
    echo "test: the browser lane failed (exit $web_status); its log is above and in $web_log" >&2
    exit "$web_status"
  fi
fi

# Replays recorded by the desktop build verify in the browser's: both step alike and digest
# the fight's data alike, though the page's copy of that data is packed without indentation.
# This needs both lanes' builds, so it runs once they have both ended.
replay_dir="$root/build/web/desktop_replays"
rm -rf "$replay_dir" && mkdir -p "$replay_dir"
for seed in 1 2; do
  "$root/build/release/ragbox" lab match --seed "$seed" --arena "$seed" \
    --replay "$replay_dir/seed$seed.rbr" >/dev/null
done
phase "web desktop replays" node "$root/tests/web/replay_check.mjs" "$root/build/web/site" \
  "$replay_dir"/seed1.rbr "$replay_dir"/seed2.rbr
echo "== times =="
cat "$phase_file"
awk -v w="$(( ($(date +%s%N) - run_start_ns) / 1000000 ))" -v hz="$(getconf CLK_TCK)" \
  -v c="$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)" \
  'BEGIN { printf "%-22s %8.1f s wall %8.1f s cpu\n", "total", w / 1000, c / hz }'
