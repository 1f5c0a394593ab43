#!/usr/bin/env bash
# Builds and runs every test: natively, then the armhf cross build under
# qemu-user (the board's 32-bit layouts). Optional: --sanitize=thread|address|undefined
# adds a sanitizer build of the native tests.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
sanitize=""
for a in "$@"; do
  case "$a" in --sanitize=*) sanitize="${a#--sanitize=}" ;; esac
done

bash "$top/tools/deps.sh" test

# What the tree and the host hold now: the run must leave them so.
state="$(mktemp)"
trap 'rm -f "$state"' EXIT
/usr/bin/python3 "$top/tools/leftovers.py" record "$state"

echo "=== native build and tests ==="
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$top/build"
echo "=== include order of the rooms ==="
bash "$top/tools/check_layers.sh" "$top"
ctest --test-dir "$top/build" -j "$jobs" --output-on-failure

echo "=== the site soak, short form (bounded) ==="
if [[ $(id -u) -eq 0 ]]; then
  timeout -k 10 170 bash "$top/tools/soak.sh" --short
else
  echo "skipped: the soak needs root for network namespaces"
fi

echo "=== fuzzing the request reader, the form parser and the Modbus server (bounded) ==="
bash "$top/tools/fuzz.sh" 30

echo "=== armhf build and tests (qemu-user) ==="
cmake -S "$top" -B "$top/build-armhf" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf.cmake" -DCTRL_SIMSYS="$top/build/platform/simsys" >/dev/null
ninja -C "$top/build-armhf"
ctest --test-dir "$top/build-armhf" -j "$jobs" --output-on-failure

if [[ -n "$sanitize" ]]; then
  echo "=== $sanitize sanitizer build and tests ==="
  cmake -S "$top" -B "$top/build-$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCTRL_SANITIZE="$sanitize" \
    -DCTRL_BUILD_BENCH=OFF >/dev/null
  ninja -C "$top/build-$sanitize"
  ctest --test-dir "$top/build-$sanitize" -j "$jobs" --output-on-failure
fi

echo "=== what the run left behind ==="
/usr/bin/python3 "$top/tools/leftovers.py" check "$state"
