#!/usr/bin/env bash
# Builds the Debian package from a release build folder and checks it as a player's machine
# would meet it: lintian finds no error, the desktop entry and the AppStream data validate, and
# the game unpacked into a folder of its own starts from another working folder, finds its
# data beside itself and writes its preference store where the README says.
# usage: tools/package_test.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }

rm -rf "$build/packages"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(ls "$build"/packages/ragbox_*.deb)"
echo "package test: built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# Lintian prints a notice when it runs as root, as CI does; that notice is not a finding.
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
}
grep -v '^running with root privileges' "$work/lintian.log" || true
desktop-file-validate "$root/packaging/org.ragbox.boxing.desktop" || fail "desktop entry"
appstreamcli validate --no-net --pedantic "$root/packaging/org.ragbox.boxing.metainfo.xml" ||
  fail "AppStream data"

# The game unpacked as dpkg would place it, run from an unrelated folder with a fresh home.
dpkg -x "$deb" "$work/root"
game="$work/root/usr/games/ragbox"
[ -x "$game" ] || fail "no program at /usr/games/ragbox"
for f in usr/share/applications/org.ragbox.boxing.desktop usr/share/metainfo/org.ragbox.boxing.metainfo.xml \
         usr/share/icons/hicolor/48x48/apps/ragbox.png usr/share/icons/hicolor/256x256/apps/ragbox.png \
         usr/share/man/man6/ragbox.6.gz usr/share/doc/ragbox/copyright \
         usr/share/ragbox/assets/settings/app.json usr/share/ragbox/generated/sounds/click.wav; do
  [ -f "$work/root/$f" ] || fail "missing /$f"
done
if strings "$game" | grep -qF "$root"; then fail "the program has a path of the source tree compiled in"; fi
# The manual comes from the same table as --help: every flag of one is in the other.
for flag in $("$game" --help | grep -oE '^  --[a-z-]+'); do
  zcat "$work/root/usr/share/man/man6/ragbox.6.gz" | grep -qF -- "${flag//-/\\-}" ||
    fail "the manual lacks $flag"
done

mkdir -p "$work/elsewhere" "$work/home"
printf 'wait 1\nquit\n' >"$work/quit.txt"
(cd "$work/elsewhere" && env -u RAGBOX_ASSETS -u RAGBOX_GENERATED HOME="$work/home" \
   XDG_DATA_HOME= timeout 60 "$game" --headless --script "$work/quit.txt" \
   --dump-state "$work/dump.json" --log-level error) || fail "the installed game did not run"
python3 - "$work/dump.json" <<'PY' || fail "the installed game did not reach its home screen"
import json, sys
dump = json.load(open(sys.argv[1]))
assert dump["scene"] == "HomeScene", dump["scene"]
assert len(dump["objects"]) > 10, "the home screen has no objects"
PY
[ -f "$work/home/.local/share/ragbox/prefs.db" ] || fail "no preference store in ~/.local/share/ragbox"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the game wrote into its working folder"
echo "package test: passed (lintian, desktop entry, AppStream, installed run)"
