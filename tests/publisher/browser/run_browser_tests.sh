#!/usr/bin/env bash
# The browser tests of velmora-publish: puppeteer-core, at the version the
# lock pins, installed into the build tree, drives the system's Chromium.
# Every *.test.mjs here runs under Node's own test runner; the screenshots
# they keep are left in WORK_DIR/screenshots.
# Usage: run_browser_tests.sh PATH/TO/velmora-publish WORK_DIR
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PATH/TO/velmora-publish WORK_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "run_browser_tests.sh: $*" >&2; exit 1; }

chromium=/usr/bin/chromium
# Debian 12 carries Node.js 18 (18.19 or later since its point releases):
# the tests keep to what that has.
need="Node.js 18.19 or later (scripts/install-deps.sh installs Debian's nodejs and npm)"
command -v node >/dev/null || fail "no node on PATH: the browser tests need $need"
command -v npm >/dev/null || fail "no npm on PATH: it installs the tests' packages; the tests need $need"
node -e 'const [major, minor] = process.versions.node.split(".").map(Number);
         process.exit(major > 18 || (major === 18 && minor >= 19) ? 0 : 1)' ||
  fail "the browser tests need $need, not $(node --version)"
[ -x "$chromium" ] || fail "no Chromium at $chromium (Debian: apt-get install chromium, or scripts/install-deps.sh)"
[ -x "$1" ] || fail "no velmora-publish at $1"
publish=$(realpath "$1")
mkdir -p "$2"
work=$(realpath "$2")

# npm ci empties node_modules first: the mark of a finished install goes
# before it and comes back only once it succeeds, so that a broken install
# is never taken for the locked one.
done_mark="$work/npm-ci.done"
if [ -f "$done_mark" ] && cmp -s "$here/package.json" "$work/package.json" &&
   cmp -s "$here/package-lock.json" "$work/package-lock.json"; then
  echo "the locked packages are installed in $work already"
else
  rm -f "$done_mark"
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  # No package of the lock has an install script; none may run unseen.
  # From the cache install-deps.sh filled, so that no network is needed here.
  (cd "$work" && npm ci --no-audit --no-fund --ignore-scripts --prefer-offline) || fail "npm ci in $work failed"
  touch "$done_mark"
fi

tests=("$here"/*.test.mjs)
[ -e "${tests[0]}" ] || fail "no *.test.mjs in $here"
# puppeteer-core takes settings from PUPPETEER_* variables too: only the
# harness says how the browser starts.
while read -r name; do unset "$name"; done < <(compgen -e | grep '^PUPPETEER_' || true)
screenshots="$work/screenshots"
rm -rf "$screenshots"
mkdir -p "$screenshots"
export VELMORA_PUBLISH_PROGRAM="$publish" VELMORA_BROWSER_PACKAGES="$work" VELMORA_BROWSER_SCREENSHOTS="$screenshots"
status=0
# Each test carries its own time-out (harness.mjs), as Node 18's runner has
# no option for one.
node --test --test-reporter=spec "${tests[@]}" || status=$?
echo "screenshots in $screenshots"
exit "$status"
