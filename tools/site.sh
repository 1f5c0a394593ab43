#!/usr/bin/env bash
# A simulated sub-network: a master and two slaves, each a whole controller
# with its own working folder and simulated board, in network namespaces of
# their own joined on one bridge (10.77.0.0/24; master .1, slaves .2 and .3).
# Nothing leaves the namespaces. Needs root (ip netns).
#
#   tools/site.sh start [--dir DIR] [--tag TAG] [--rate R] [--web-stub] [--rogue] [--hub-only | --units]
#   tools/site.sh stop-unit NAME [--dir DIR]     (master, slave1 or slave2)
#   tools/site.sh start-unit NAME [--dir DIR]    (runs a stopped unit again in its folder)
#   tools/site.sh stop [--dir DIR]
#
# --web-stub serves each slave's folder on port 80 with python's web server
# (a stand-in for the slave's own web page). --rate sets the simulated clock
# rate (default 1). SITE_CONTROLLER and SITE_EMULATOR choose the program and
# the emulator it runs under (cross builds). --hub-only builds the network
# alone and --units then starts the controllers, so that something can watch
# the segment from the hub (10.77.0.254) before the first datagram. --rogue
# adds one more host on the segment, 10.77.0.66 in namespace TAG-rogue, for
# tests that play a hostile peer from there.
# SITE_SETTINGS names a sed script applied to every unit's settings after the
# site's own changes, and SITE_UNIT_ENV adds NAME=value words to every unit's
# environment.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cmd="${1:-}"
shift || true
dir="$top/run/site"
tag="wcs"
rate=1
stub=0
rogue=0
phase=all
unit=""
while (($#)); do
  case "$1" in
    --dir) dir="$2"; shift 2 ;;
    --tag) tag="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --web-stub) stub=1; shift ;;
    --rogue) rogue=1; shift ;;
    --hub-only) phase=net; shift ;;
    --units) phase=units; shift ;;
    *) unit="$1"; shift ;;
  esac
done
controller="${SITE_CONTROLLER:-$top/build/controller}"
units=(master slave1 slave2)
roles=(M S S)
addrs=(10.77.0.1 10.77.0.2 10.77.0.3)

ns() { echo "${tag}-$1"; }

make_net() {
  mkdir -p "$dir"
  echo "$tag" >"$dir/tag"
  echo "$rate $stub" >"$dir/settings"
  local hub; hub="$(ns hub)"
  ip netns add "$hub"
  ip -n "$hub" link set lo up
  ip -n "$hub" link add br0 type bridge
  ip -n "$hub" link set br0 up
  # The hub itself watches the segment from 10.77.0.254.
  ip -n "$hub" addr add 10.77.0.254/24 dev br0
  ip -n "$hub" route add default dev br0
  for i in 0 1 2; do
    local u="${units[$i]}" n; n="$(ns "${units[$i]}")"
    ip netns add "$n"
    ip -n "$n" link set lo up
    ip link add "${tag}v$i" netns "$hub" type veth peer name eth0 netns "$n"
    ip -n "$hub" link set "${tag}v$i" master br0 up
    ip -n "$n" addr add "${addrs[$i]}/24" dev eth0
    ip -n "$n" link set eth0 up
    # Limited broadcast needs a route; it stays on the bridge.
    ip -n "$n" route add default dev eth0
  done
  if ((rogue)); then
    local r; r="$(ns rogue)"
    ip netns add "$r"
    ip -n "$r" link set lo up
    ip link add "${tag}vr" netns "$hub" type veth peer name eth0 netns "$r"
    ip -n "$hub" link set "${tag}vr" master br0 up
    ip -n "$r" addr add 10.77.0.66/24 dev eth0
    ip -n "$r" link set eth0 up
    ip -n "$r" route add default dev eth0
  fi
}

run_unit() {
  local i="$1" n; n="$(ns "${units[$1]}")"
  local w="$dir/${units[$i]}"
  (cd "$w" && exec ip netns exec "$n" env CTRL_SIM_DIR="$w" CTRL_CLOCK_RATE="$rate" ${SITE_UNIT_ENV:-} \
      ${SITE_EMULATOR:-} "$controller" >>"$w/console.log" 2>&1) &
  echo $! >"$w/pid"
}

start_unit() {
  tag="$(cat "$dir/tag")"
  read -r rate stub <"$dir/settings"
  for i in 0 1 2; do
    [[ "${units[$i]}" == "$1" ]] && run_unit "$i"
  done
  return 0
}

start_units() {
  tag="$(cat "$dir/tag")"
  read -r rate stub <"$dir/settings"
  for i in 0 1 2; do
    local u="${units[$i]}" n; n="$(ns "${units[$i]}")"
    local w="$dir/$u"
    mkdir -p "$w"
    for f in "$top"/config/*; do cp "$f" "$w/"; done
    sed -e "s/^RunAs=.*/RunAs=${roles[$i]}/" -e "s/^EthernetNetwork=.*/EthernetNetwork=yes/" \
        -e "s/^EthernetIPAddr=.*/EthernetIPAddr=${addrs[$i]}/" -e "s/^EthernetNetmask=.*/EthernetNetmask=255.255.255.0/" \
        -e "s/^ControllerName=.*/ControllerName=${u}/" -e "s/^RefRate=.*/RefRate=${SITE_REFRATE:-300}/" \
        "$top/config/dacf.ini" >"$w/acf.ini"
    if [[ -n "${SITE_SETTINGS:-}" ]]; then sed -i -f "$SITE_SETTINGS" "$w/acf.ini"; fi
    cp "$w/acf.ini" "$w/bacf.ini"
    chmod 600 "$w/acf.ini" "$w/bacf.ini"
    : >"$w/console.log"
    run_unit "$i"
    if ((stub)) && [[ "${roles[$i]}" == S ]]; then
      mkdir -p "$w/www"
      echo "<html>${u} page</html>" >"$w/www/index.html"
      (exec ip netns exec "$n" /usr/bin/python3 -m http.server 80 --bind "${addrs[$i]}" \
          --directory "$w/www" >"$w/www.log" 2>&1) &
      echo $! >"$w/www.pid"
    fi
  done
  echo "site $tag started in $dir"
}

start() {
  [[ $(id -u) -eq 0 ]] || { echo "site: needs root for network namespaces" >&2; exit 2; }
  [[ -x "$controller" ]] || { echo "site: no controller at $controller (build first)" >&2; exit 2; }
  [[ $phase == units ]] || make_net
  [[ $phase == net ]] || start_units
}

stop_unit() {
  local w="$dir/$1"
  for p in "$w/pid" "$w/www.pid"; do
    [[ -f "$p" ]] || continue
    local pid; pid="$(cat "$p")"
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$p"
  done
}

stop() {
  [[ -f "$dir/tag" ]] && tag="$(cat "$dir/tag")"
  for u in "${units[@]}"; do stop_unit "$u"; done
  # A unit's message queue outlives it: the site's end removes each one.
  local id
  for u in "${units[@]}"; do
    id="$(head -n 1 "$dir/$u/msg.qid" 2>/dev/null || true)"
    if [[ "$id" =~ ^[0-9]+$ ]]; then ipcrm -q "$id" 2>/dev/null || true; fi
  done
  for u in "${units[@]}" rogue hub; do ip netns del "$(ns "$u")" 2>/dev/null || true; done
  rm -f "$dir/tag" "$dir/settings"
  echo "site $tag stopped"
}

case "$cmd" in
  start) start ;;
  stop-unit) [[ -f "$dir/tag" ]] && tag="$(cat "$dir/tag")"; stop_unit "$unit" ;;
  start-unit) start_unit "$unit" ;;
  stop) stop ;;
  *) sed -n '2,22p' "$0" >&2; exit 2 ;;
esac
