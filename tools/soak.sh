#!/usr/bin/env bash
# Soaks the whole simulated site (tools/site.sh: a master and two slaves) on
# the tower plant with a fast clock, every service busy and faults on a mixed
# schedule, and checks the invariants while it runs. Needs root.
#
#   tools/soak.sh [MINUTES] [--build DIR] [--rate R] [--seed N] [--short]
#
# MINUTES (default 30) is the whole run, start and stop included; --short is
# the bounded form the test script runs (2 minutes, faults closer together,
# reports every 30 s, and two planted faults its checkers must catch).
# --build names the build folder whose controller and plug-ins run (default
# build; a sanitizer build, e.g. build-address, gets its own scan and memory
# limits). --rate is the simulated clock's (default 1). The run folder
# build/soak/<tag>/ receives the units' folders, the mail, summary.md and
# chart.svg; namespaces, the tmpfs and every helper are the run's own and are
# removed on any exit, Ctrl-C included. The exit status is 0 only when every
# invariant held.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
minutes=30
build="$top/build"
extra=()
while (($#)); do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --rate|--seed) extra+=("$1" "$2"); shift 2 ;;
    --short) minutes=2; extra+=(--fault-gap 6 --settle 30 --cond-window 20 --report-period 30 --plant); shift ;;
    [0-9]*) minutes="$1"; shift ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
[[ $(id -u) -eq 0 ]] || { echo "soak: needs root for network namespaces" >&2; exit 2; }
[[ -x "$build/controller" ]] || { echo "soak: no controller in $build (build first)" >&2; exit 2; }

# Interface names take at most 15 characters: the tag stays short.
tag="sk$(( $$ % 100000 ))"
run="$top/build/soak/$tag-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$run"
child=""

cleanup() {
  trap - EXIT INT TERM
  [[ -n "$child" ]] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null
  # Whatever the checker left: its helpers, the site, the tmpfs.
  if [[ -f "$run/helpers.pid" ]]; then
    while read -r p; do kill -KILL "$p" 2>/dev/null || true; done <"$run/helpers.pid"
  fi
  bash "$top/tools/site.sh" stop --dir "$run" >/dev/null 2>&1 || true
  if [[ -f "$run/mounts" ]]; then
    while read -r m; do
      if mountpoint -q "$m"; then
        rm -f "$m/ballast.bin"
        mkdir -p "$m.kept" && cp -a "$m/." "$m.kept/" 2>/dev/null || true
        umount "$m" || umount -l "$m" || true
      fi
    done <"$run/mounts"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "soak: $minutes min, run folder $run"
set +e
/usr/bin/python3 "$top/tools/soak.py" --dir "$run" --tag "$tag" --build "$build" --minutes "$minutes" "${extra[@]}" &
child=$!
wait "$child"
rc=$?
child=""
set -e
exit "$rc"
