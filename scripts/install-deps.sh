#!/usr/bin/env bash
# Installs everything the builds and tests need on a fresh Debian machine (run as root).
# Safe to run again: packages already present are left alone.
set -euo pipefail

native=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev
        libbenchmark-dev flex python3 curl tzdata pkg-config libsqlite3-dev libmicrohttpd-dev postgresql libpq-dev
        libsodium-dev libssl-dev chromium nginx faketime)
# llvm-dlltool writes Velmora.lib; lld-link checks it as an MSVC link would.
# The window demo's test runs on a virtual X display and keeps a screenshot.
windows=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
         llvm lld wine wine32:i386 xvfb x11-apps netpbm)

# The console's browser tests drive Chromium with the npm package their
# lock pins: fetched into npm's cache here, so that the tests install it
# without the network.
warm_browser_packages() {
  command -v npm >/dev/null || return 0
  local browser
  browser="$(cd "$(dirname "$0")/.." && pwd)/tests/publisher/browser"
  local tmp
  tmp=$(mktemp -d)
  cp "$browser/package.json" "$browser/package-lock.json" "$tmp/"
  (cd "$tmp" && npm ci --no-audit --no-fund --ignore-scripts --prefer-offline >/dev/null 2>&1) ||
    echo "install-deps.sh: npm could not fetch the browser tests' packages" >&2
  rm -rf "$tmp"
}
trap warm_browser_packages EXIT

want=("${native[@]}")
# The browser tests run on Debian's Node.js (18 on Debian 12). A node or npm
# from elsewhere is kept: asking for the packages by name would replace it.
command -v node >/dev/null || want+=(nodejs)
command -v npm >/dev/null || want+=(npm)
[ "${1:-}" = "--native-only" ] || want+=("${windows[@]}")

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing ${#missing[@]} packages with apt-get (${missing[*]}); this takes a minute or more and prints nothing meanwhile"
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
# The tests run nginx of their own; the package's service would hold port
# 80, which the demo and the DLL's end-to-end test need.
if printf '%s\n' "${missing[@]}" | grep -qx nginx; then
  if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    systemctl disable --now nginx >/dev/null 2>&1 || true
  else
    service nginx stop >/dev/null 2>&1 || true
    update-rc.d nginx disable >/dev/null 2>&1 || true
  fi
fi
