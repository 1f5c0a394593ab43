#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/*_fuzz.cpp) with clang and runs each for
# a bounded time (seconds per target, default 30) from its corpus in
# tests/fuzz/corpus/<name without _fuzz>. New inputs go to a scratch folder;
# copy the useful ones into the corpus. The test suite runs a short fixed
# fuzz pass of its own in every build.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
build="$top/build-fuzz"
targets=()
for src in "$top"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCTRL_FUZZ=ON -DCTRL_BUILD_TESTS=OFF -DCTRL_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" "${targets[@]}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
  corpus="$top/tests/fuzz/corpus/${target%_fuzz}"
  mkdir -p "$scratch/$target" "$corpus"
  echo "=== fuzzing $target for ${seconds}s ==="
  (cd "$scratch" && "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$scratch/$target" "$corpus" 2>&1 | tail -n 12)
  # libFuzzer ends non-zero on a crash; pipefail carries it out.
done
