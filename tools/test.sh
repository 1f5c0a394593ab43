#!/usr/bin/env bash
# Builds and runs every test: natively, then the armhf cross build under
# qemu-user (the board's 32-bit layouts). Optional: --sanitize=thread|address|undefined
# adds a sanitizer build of the native tests and the site soak's short form
# on it.
# Every stage runs even when one before it failed; the script fails at the
# end, naming the stages that failed.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
sanitize=""
for a in "$@"; do
  case "$a" in --sanitize=*) sanitize="${a#--sanitize=}" ;; esac
done

bash "$top/tools/deps.sh" test || { echo "test.sh: the packages the tests need could not be installed" >&2; exit 1; }

# The run's temporary files in a folder of its own: what is left in it at the
# end is named, then removed with it.
state="$(mktemp)"
TMPDIR="$(mktemp -d)"
export TMPDIR
trap 'rm -f "$state"; rm -rf --one-file-system "$TMPDIR"' EXIT
# What the tree and the host hold now: the run must leave them so.
/usr/bin/python3 "$top/tools/leftovers.py" record "$state"

failed=()
# stage NAME COMMAND...: runs it, notes a failure and goes on.
stage() {
  local name="$1"
  shift
  echo "=== $name ==="
  if ! "$@"; then
    echo "--- failed: $name"
    failed+=("$name")
  fi
}
# skip NAME WHY: a stage that cannot run because one before it failed.
skip() {
  echo "=== $1 ==="
  echo "skipped: $2"
  failed+=("$1 (skipped: $2)")
}

native_build() {
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && ninja -C "$top/build"
}
armhf_build() {
  cmake -S "$top" -B "$top/build-armhf" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf.cmake" -DCTRL_SIMSYS="$top/build/platform/simsys" >/dev/null &&
    ninja -C "$top/build-armhf"
}
sanitizer_build() {
  cmake -S "$top" -B "$top/build-$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCTRL_SANITIZE="$sanitize" \
    -DCTRL_BUILD_BENCH=OFF >/dev/null && ninja -C "$top/build-$sanitize"
}
soak_short() {
  local build="$1"
  if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: the soak needs root for network namespaces"
    return 0
  fi
  # The short form runs 2 minutes; a sanitizer build starts and stops slower.
  timeout -k 10 "$2" bash "$top/tools/soak.sh" --short --build "$build"
}

stage "include order of the rooms" bash "$top/tools/check_layers.sh" "$top"
stage "native build" native_build
if [[ -x "$top/build/controller" && ! " ${failed[*]} " == *" native build "* ]]; then
  stage "native tests" ctest --test-dir "$top/build" -j "$jobs" --output-on-failure
  stage "the site soak, short form (bounded)" soak_short "$top/build" 170
  stage "fuzzing the request reader, the form parser and the Modbus server (bounded)" bash "$top/tools/fuzz.sh" 30
  stage "armhf build" armhf_build
  if [[ " ${failed[*]} " != *" armhf build "* ]]; then
    stage "armhf tests (qemu-user)" ctest --test-dir "$top/build-armhf" -j "$jobs" --output-on-failure
  else
    skip "armhf tests (qemu-user)" "the armhf build failed"
  fi
else
  for s in "native tests" "the site soak" "fuzzing" "armhf build and tests"; do skip "$s" "the native build failed"; done
fi

if [[ -n "$sanitize" ]]; then
  stage "$sanitize sanitizer build" sanitizer_build
  if [[ " ${failed[*]} " != *" $sanitize sanitizer build "* ]]; then
    stage "$sanitize sanitizer tests" ctest --test-dir "$top/build-$sanitize" -j "$jobs" --output-on-failure
    stage "the site soak, short form, on the $sanitize sanitizer build" soak_short "$top/build-$sanitize" 400
  else
    skip "$sanitize sanitizer tests and soak" "the $sanitize sanitizer build failed"
  fi
fi

stage "what the run left behind" /usr/bin/python3 "$top/tools/leftovers.py" check "$state"

if ((${#failed[@]})); then
  echo "=== ${#failed[@]} stage(s) failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "=== every stage passed"
