#!/usr/bin/env bash
# Builds the controller and runs it here against the simulated interface
# board, in the working folder run/work (prepared from the shipped defaults on
# first use; --fresh starts a new installation; --modem fits the simulated
# modem, which simctl modem ... drives). Ctrl-C stops it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
fresh=0
modem=0
for a in "$@"; do
  [[ "$a" == "--fresh" ]] && fresh=1
  [[ "$a" == "--modem" ]] && modem=1
done

# Ctrl-C while the tools install or the program builds ends the script; a
# failed build ends it too (set -e): the controller never starts half-built.
trap 'echo; echo "run.sh: interrupted"; exit 130' INT TERM
bash "$top/tools/deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$top/build" controller simsys simctl simmodem

work="$top/run/work"
if ((fresh)); then rm -rf "$top/run"; fi
mkdir -p "$work"
# A new installation starts from the defaults; later runs keep their settings.
for f in "$top"/config/*; do
  [[ -e "$f" ]] || continue
  name="$(basename "$f")"
  [[ -e "$work/$name" ]] || cp "$f" "$work/$name"
done
# The alarm and page plug-ins are built with the program; each run takes the
# ones just built.
for p in almemail.so almlimit.so login.so home.so settings.so proclog.so; do
  install -m 644 "$top/build/$p" "$work/$p"
done
[[ -e "$work/acf.ini" ]] && chmod 600 "$work/acf.ini"

cd "$work"
# Sensor 1 reads the simulated tower unless the caller chose otherwise.
export CTRL_PLANT="${CTRL_PLANT:-tower}"
child=""
modem_pid=""
if ((modem)); then
  CTRL_SIM_DIR="$work" "$top/build/tools/simmodem" --dir "$work" &
  modem_pid=$!
fi
# The program's message queue outlives it; the run removes it when it ends.
remove_queue() {
  local id
  id="$(head -n 1 "$work/msg.qid" 2>/dev/null || true)"
  if [[ "$id" =~ ^[0-9]+$ ]]; then ipcrm -q "$id" 2>/dev/null || true; fi
}
trap '[[ -n "$child" ]] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null; [[ -n "$modem_pid" ]] && kill -TERM "$modem_pid" 2>/dev/null; remove_queue; exit 0' INT TERM
echo "=== controller starts in its working folder $work"
echo "=== Ctrl-C stops it; simctl --dir $work drives the simulated board"
if [[ "${CTRL_PORTS_AS_IS:-}" == "1" ]]; then port=80; else port=8080; fi
echo "=== open http://127.0.0.1:$port/ in a browser (log in with an access code set on the panel)"
# The web login takes only a code set on the panel: a new installation has
# none, so say how to set one.
codes="$work/acf.ini"
[[ -e "$codes" ]] || codes="$work/dacf.ini"
if ! grep -qE '^Level(One|Two|Three)AccessCode=[^[:space:]]' "$codes" 2>/dev/null; then
  cat <<HELP
=== No access code is set yet, so nobody can log in to the web. Set the master
=== (level one) code on the panel, in a browser:
===   1. Stop the program here with Ctrl-C.
===   2. Hold 8 and 2 at the next power-up:
===        $top/build/tools/simctl --dir $work hold 8 2
===   3. Start again: bash $top/tools/run.sh
===   4. In a second terminal show the panel:
===        python3 $top/tools/panel_page.py --dir $work
===      and open http://127.0.0.1:8128/ in a browser.
===   5. The panel shows the screen for a new level 1 code. Click 9 (next
===      field) to mark the first code field, then type the code (4 to 10
===      characters): 8 and 2 change the character before the cursor, 4 and
===      6 move, ENTER ends the field. Type the same code in the second field
===      the same way: the panel says "Success". Then ENTER on Continue.
===   6. Let go of 8 and 2 for the starts after this one:
===        $top/build/tools/simctl --dir $work hold
===   7. Log in at http://127.0.0.1:$port/ with any user name and that code.
HELP
fi
bash "$top/tools/board_loop.sh" "$top/build/controller" &
child=$!
set +e
wait "$child"
rc=$?
set -e
remove_queue
exit "$rc"
