#!/usr/bin/env bash
# The build's include check on a small tree of its own: whatever way a file of
# a lower room reaches a header of a higher one (a plain path, "../", a path
# through another room, a .inc file, a macro), its compile fails naming the
# header; downward and sideways includes compile.
set -uo pipefail
launcher="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
compiler="${2:-c++}"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
fail=0

mk() { mkdir -p "$tree/$(dirname "$1")" && printf '%s\n' "$2" >"$tree/$1"; }
compile() {  # compile ROOM FILE: the launcher's status and output
  rm -f "$tree/out.o"
  (cd "$tree" && /usr/bin/python3 "$launcher" "$1" "$tree" "$compiler" -I"$tree" -MD -MF "$tree/out.d" \
    -c "$2" -o "$tree/out.o" 2>&1)
}
expect() {  # expect WANT_RC ROOM FILE PATTERN...
  local want="$1" room="$2" file="$3" out rc
  shift 3
  out="$(compile "$room" "$file")"; rc=$?
  if [[ "$rc" != "$want" ]]; then echo "FAIL: $file: rc $rc, wanted $want"; echo "$out"; fail=1; fi
  for p in "$@"; do
    if ! grep -qF -- "$p" <<<"$out"; then echo "FAIL: $file: no \"$p\" in:"; echo "$out"; fail=1; fi
  done
  if [[ "$want" != 0 && -e "$tree/out.o" ]]; then echo "FAIL: $file: the object was kept"; fail=1; fi
}

mk web/w.h 'inline int w() { return 1; }'
mk core/a.h 'inline int a() { return 2; }'
mk control/c.h 'inline int c() { return 3; }'
mk control/table.inc '#include "web/w.h"'
mk core/plain.cpp $'#include "web/w.h"\nint f() { return w(); }'
mk core/up.cpp $'#include "../web/w.h"\nint f() { return w(); }'
mk core/through.cpp $'#include "core/../web/w.h"\nint f() { return w(); }'
mk core/macro.cpp $'#define HEADER "web/w.h"\n#include HEADER\nint f() { return w(); }'
mk net/inc.cpp $'#include "control/table.inc"\nint f() { return w(); }'
mk net/fine.cpp $'#include "../core/a.h"\n#include "control/c.h"\nint f() { return a() + c(); }'

expect 1 core core/plain.cpp 'reads "web/w.h": core/ may not include the higher room web/'
expect 1 core core/up.cpp 'reads "web/w.h"'
expect 1 core core/through.cpp 'reads "web/w.h"'
expect 1 core core/macro.cpp 'reads "web/w.h"'
expect 1 net net/inc.cpp 'reads "web/w.h": net/ may not include the higher room web/'
expect 0 net net/fine.cpp
# A compile that fails on its own keeps its own status and message.
mk core/broken.cpp 'int f() { return nothing; }'
expect 1 core core/broken.cpp 'nothing'
exit "$fail"
