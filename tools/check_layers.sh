#!/usr/bin/env bash
# Fails when a source file includes a header of a room above its own.
# The rooms, lowest first; each may include only itself and the rooms before it:
#   platform core control net alarms web panel app
# Usage: check_layers.sh [TOP]   (TOP defaults to the checkout this script is in)
set -euo pipefail
top="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
rooms=(platform core control net alarms web panel app)

cd "$top"
existing=()
for r in "${rooms[@]}"; do [[ -d "$r" ]] && existing+=("$r"); done
if ((${#existing[@]} == 0)); then
  echo "check_layers: no room of the layout under $top" >&2
  exit 2
fi

# Every file a compile may read. The build itself checks the headers the
# compiler found (tools/room_includes.py); this gives the same order as a
# message before anything is built.
find "${existing[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.hh' -o -name '*.inc' -o -name '*.ipp' \
  -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) -print0 |
  sort -z |
  xargs -0 awk -v order="${rooms[*]}" '
    BEGIN {
      n = split(order, list, " ")
      for (i = 1; i <= n; ++i) rank[list[i]] = i
      bad = 0
    }
    # A path with its "." and ".." segments resolved; "" when it climbs out.
    function clean(path,    n, seg, out, k, i) {
      n = split(path, seg, "/")
      k = 0
      for (i = 1; i <= n; ++i) {
        if (seg[i] == "" || seg[i] == ".") continue
        if (seg[i] == "..") {
          if (k == 0) return ""
          --k
        } else {
          out[++k] = seg[i]
        }
      }
      path = ""
      for (i = 1; i <= k; ++i) path = path (i > 1 ? "/" : "") out[i]
      return path
    }
    function exists(path,    line) {
      if ((getline line < path) >= 0) { close(path); return 1 }
      return 0
    }
    FNR == 1 {
      split(FILENAME, part, "/")
      own = part[1]
      here = FILENAME
      sub(/[^\/]*$/, "", here)
    }
    # Only directives at the start of a line: a commented include is no include.
    /^[ \t]*#[ \t]*include[ \t]*["<]/ {
      line = $0
      sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", line)
      sub(/[">].*$/, "", line)
      # A quoted name is looked for beside the file first, as the compiler does.
      path = clean(line)
      if (substr($0, index($0, "include") + 7) ~ /^[ \t]*"/) {
        near = clean(here line)
        if (near != "" && exists(near)) path = near
      }
      split(path, seg, "/")
      room = seg[1]
      if ((room in rank) && (own in rank) && rank[room] > rank[own]) {
        printf "%s:%d: includes \"%s\": %s/ may not include the higher room %s/\n", FILENAME, FNR, line, own, room
        bad = 1
      }
    }
    END { exit bad }
  ' || {
  echo "check_layers: includes against the order ${rooms[*]} (a lower room takes a higher service by a hook it defines)" >&2
  exit 1
}
echo "check_layers: every include follows the order ${rooms[*]}"
