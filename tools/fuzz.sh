#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time
# (seconds per target, default 30) from the corpus kept in tests/fuzz/corpus.
# New inputs go to a scratch folder; copy the useful ones into the corpus.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
build="$top/build-fuzz"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCTRL_FUZZ=ON -DCTRL_BUILD_TESTS=OFF -DCTRL_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" http_request_fuzz form_fuzz
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for target in http_request_fuzz form_fuzz; do
  corpus="$top/tests/fuzz/corpus/${target%_fuzz}"
  mkdir -p "$scratch/$target"
  echo "=== fuzzing $target for ${seconds}s ==="
  (cd "$scratch" && "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$scratch/$target" "$corpus" 2>&1 | tail -n 12)
  # libFuzzer ends non-zero on a crash; pipefail carries it out.
done
