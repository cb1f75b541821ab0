#!/usr/bin/env bash
# The service's unit and its user as systemd's own tools read them: the
# unit verified with the built program in ExecStart, its exposure no worse
# than the hardening gives, the user made in a root of the test's own.
# Skipped (77) where systemd's tools are missing.
# Usage: systemd_unit_test.sh SYSTEMD_DIR PROGRAM
set -euo pipefail
units=$1
program=$2
fail() { echo "systemd_unit_test.sh: $*" >&2; exit 1; }

unit=$units/velmora-publish.service
grep -qx 'Type=notify' "$unit" || fail "the unit is not Type=notify"
grep -q '^ExecStart=/usr/local/bin/velmora-publish serve ' "$unit" || fail "ExecStart is not the installed serve"
command -v systemd-analyze >/dev/null || { echo "skipped: no systemd-analyze here"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/local/bin/velmora-publish|$program|" "$unit" >"$work/velmora-publish.service"
systemd-analyze verify "$work/velmora-publish.service" >"$work/verify" 2>&1 ||
  { cat "$work/verify"; fail "verify failed"; }
[ ! -s "$work/verify" ] || { cat "$work/verify"; fail "verify warned"; }

# Exposure on systemd's scale of 0 to 10, times ten: the options in the unit give 1.4.
if systemd-analyze security --help | grep -q -- '--offline'; then
  systemd-analyze security --offline=true --threshold=20 "$work/velmora-publish.service" >"$work/security" 2>&1 ||
    { cat "$work/security"; fail "exposure above 2.0"; }
  tail -n 1 "$work/security"
fi

if command -v systemd-sysusers >/dev/null; then
  mkdir -p "$work/root/etc"
  systemd-sysusers --root="$work/root" "$units/velmora-publish.sysusers" >/dev/null
  grep -q '^velmora-publish:x:[0-9]*:[0-9]*:[^:]*:/var/lib/velmora-publish:' "$work/root/etc/passwd" ||
    fail "no user velmora-publish with the state directory as its home"
fi
echo "systemd unit: verified"
