#!/usr/bin/env bash
# Runs every benchmark program of a build folder, one after the other.
set -uo pipefail
build="${1:-build/default}"
cd "$(dirname "$0")/.."
for b in "$build"/bench/*/bench_* "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || echo "($(basename "$b") failed)"
done
