#!/usr/bin/env bash
# Installs the build tree into a fresh prefix, then builds the small host
# there twice, once through the CMake package and once through pkg-config,
# and runs both against the installed library.
# Usage: check-install.sh BUILD_DIR SOURCE_DIR GENERATOR C_COMPILER
set -euo pipefail
build=$1 source=$2 generator=$3 cc=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
export VELMORA_REGISTRY_ROOT=$work/registry

echo "--- find_package(Velmora)"
cmake -S "$source/tests/install/host" -B "$work/cmake-host" -G "$generator" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/installed_host"

echo "--- pkg-config velmora"
pc=$(find "$prefix" -name velmora.pc)
[ -n "$pc" ] || { echo "no velmora.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
# shellcheck disable=SC2046  # the flags are words of their own
"$cc" "$source/tests/install/host/host.c" $(pkg-config --cflags --libs velmora) -o "$work/pc-host"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir velmora) "$work/pc-host"
