#!/usr/bin/env bash
# Makes the release archive for Windows hosts: Velmora.dll with its .def,
# both import libraries, the header, velmora-feed.exe and the two guides, in
# one zip with a versioned top directory.
# Usage: package.sh [WINDOWS_BUILD_DIR [OUT_DIR]]
#   Without a build directory it builds the Windows tree first (installing
#   the toolchain as root on Debian if needed). OUT_DIR defaults to the
#   build root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELMORA_BUILD_ROOT:-$root/build}
build=${1:-}
dest=${2:-$out}

if [ -z "$build" ]; then
  build=$out/windows
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DVELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target velmora velmora_msvc_implib velmora_feed
fi

version=$(sed -n 's/^project(velmora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=velmora-$version-win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/bin" "$stage/$name/lib" "$stage/$name/include" "$stage/$name/docs"
cp "$build/Velmora.dll" "$build/velmora-feed.exe" "$stage/$name/bin/"
cp "$root/src/api/velmora.def" "$build/libVelmora.dll.a" "$build/Velmora.lib" "$stage/$name/lib/"
cp "$root/include/velmora.h" "$stage/$name/include/"
cp "$root/docs/host-guide.md" "$root/docs/feed-guide.md" "$stage/$name/docs/"

mkdir -p "$dest"
archive=$(cd "$dest" && pwd)/$name.zip
rm -f "$archive"
(cd "$stage" && python3 -m zipfile -c "$archive" "$name")
echo "$archive"
