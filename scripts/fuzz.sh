#!/usr/bin/env bash
# Runs every libFuzzer target at once, each for the given number of seconds,
# from its seed corpus (fuzz/corpus/<name>, the feed targets share
# fuzz/corpus/feed) and its dictionary, and prints per target the runs, the
# coverage libFuzzer reports and whether it found anything. A crash, leak
# or hang fails the script; the input that found it is kept in the build's
# fuzz directory. New inputs go to a work directory that is removed after.
# Usage: fuzz.sh FUZZ_BUILD_DIR SECONDS
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1 seconds=$2

corpus_of() {
  case $1 in
    fuzz_feed_scanner|fuzz_feed_differential) echo "$root/fuzz/corpus/feed" ;;
    *) echo "$root/fuzz/corpus/${1#fuzz_}" ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  names+=("$name")
  corpus=$(corpus_of "$name")
  args=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$build/fuzz/$name-")
  [ -f "$corpus.dict" ] && args+=("-dict=$corpus.dict")
  mkdir -p "$work/$name"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  "$target" "${args[@]}" "$work/$name" "${seeds[@]}" >"$work/$name.log" 2>&1 &
  echo $! >"$work/$name.pid"
done

failed=0
for name in "${names[@]}"; do
  if wait "$(cat "$work/$name.pid")"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || true)
    cov=$(grep -E '^#[0-9]+' "$work/$name.log" | tail -n 1 | grep -o 'cov: [0-9]* ft: [0-9]*' || true)
    echo "fuzz $name: ${runs:-?} runs in ${seconds}s, ${cov:-no coverage line}, nothing found"
  else
    echo "fuzz $name FOUND A FAULT:"
    tail -n 40 "$work/$name.log"
    failed=1
  fi
done
exit $failed
