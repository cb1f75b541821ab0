#!/usr/bin/env bash
# Every test of the project: native, under ASan+UBSan and TSan, the fuzz
# targets for a short run each, and the Windows DLL under Wine. Installs what
# it needs first (as root on Debian).
# Environment: VELMORA_BUILD_ROOT (default ./build), VELMORA_FUZZ_SECONDS (20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VELMORA_BUILD_ROOT:-$root/build}
fuzz_seconds=${VELMORA_FUZZ_SECONDS:-20}
jobs=$(nproc)

bash "$root/scripts/install-deps.sh"

build() {
  local dir=$1; shift
  echo "=== build $(basename "$dir")"
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
run_tests() {
  echo "=== test $(basename "$1")"
  ctest --test-dir "$1" --output-on-failure --timeout 600 -j "$jobs"
}

build "$out/native"
run_tests "$out/native"

build "$out/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=address,undefined -DVELMORA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests "$out/asan"

build "$out/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=thread -DVELMORA_BUILD_BENCH=OFF
# TSan needs the address layout it knows; some kernels randomise too widely.
TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R ctest --test-dir "$out/tsan" --output-on-failure --timeout 600 -j "$jobs"

build "$out/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_BUILD_FUZZ=ON \
  -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
bash "$root/scripts/fuzz.sh" "$out/fuzz" "$fuzz_seconds"

# The test platform answers the connection probe's name; the DLL tests have
# no test platform, so the DLL's probe asks for a name that needs no network.
build "$out/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DVELMORA_PROBE_HOST=localhost
run_tests "$out/windows"
# The DLL against the native publisher: needs both trees, so not in ctest.
echo "=== test dll_end_to_end"
bash "$root/tests/publisher/dll_end_to_end.sh" "$out/native/publisher/velmora-publish" "$out/windows"
echo "=== test dll_signed_end_to_end"
bash "$root/tests/publisher/dll_signed_end_to_end.sh" "$out/native/publisher/velmora-publish" "$out/windows"
echo "=== all tests passed"
