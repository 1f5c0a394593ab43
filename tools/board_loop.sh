#!/usr/bin/env bash
# The board's restart loop, run in the controller's working folder: starts
# the program, and starts it again whenever it rebooted the board (exit 75).
# The program is the one an upgrade installed as /home/varotek/controller
# (root/home/varotek/controller here) when there is one, else the given one.
# Usage: tools/board_loop.sh BUILT_PROGRAM
set -euo pipefail
built="$1"
installed="$PWD/root/home/varotek/controller"
child=""
trap '[[ -n "$child" ]] && kill -TERM "$child" 2>/dev/null; exit 0' INT TERM
# A program that reboots again at once (a port in use, a broken
# configuration) would restart for ever: a few quick restarts in a row stop it.
quick=0
while true; do
  started=$SECONDS
  program="$built"
  # A software upgrade installs the program the board starts from then on.
  if [[ -x "$installed" ]]; then
    program="$installed"
    echo "=== starting the upgraded program $installed (remove it to run the build's own)"
  fi
  "$program" &
  child=$!
  set +e
  wait "$child"
  rc=$?
  set -e
  # 75: the program rebooted the board; start it again as the board would.
  if [[ $rc -ne 75 ]]; then
    echo "controller ended with status $rc"
    exit "$rc"
  fi
  if ((SECONDS - started < 15)); then quick=$((quick + 1)); else quick=0; fi
  if ((quick >= 3)); then
    echo "=== controller rebooted $quick times within seconds of starting; not starting it again ==="
    echo "last reboot: $(tail -n 1 sim/reboot.log 2>/dev/null); the console lines above say why (a port in use shows as 'bind: ...' then 'reboot: 23')"
    exit 1
  fi
  echo "=== controller restarted (reboot) ==="
done
