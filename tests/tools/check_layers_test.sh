#!/usr/bin/env bash
# The layer check on small trees of its own: what it must refuse, naming the
# file, the line and the include, and what it must let pass.
set -uo pipefail
check="$1"
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
fail=0

mk() { mkdir -p "$tree/$(dirname "$1")" && printf '%s\n' "$2" >"$tree/$1"; }
expect() {  # expect WANT_RC PATTERN...: runs the check on the tree
  local want="$1"; shift
  local out rc
  out="$(bash "$check" "$tree" 2>&1)"; rc=$?
  if [[ "$rc" != "$want" ]]; then echo "FAIL: rc $rc, wanted $want"; echo "$out"; fail=1; fi
  for p in "$@"; do
    if ! grep -qF -- "$p" <<<"$out"; then echo "FAIL: no \"$p\" in:"; echo "$out"; fail=1; fi
  done
}

# Downward, sideways, system headers, a commented-out include and an include
# of a folder that is no room all pass.
mk core/a.h '#pragma once'
mk control/b.cpp $'#include "core/a.h"\n#include <vector>\n// #include "panel/p.h"\n#include "kit/x.h"'
mk panel/p.h '#pragma once'
mk panel/setup/s.cpp $'#include "panel/p.h"\n#include "web/w.h"'
mk web/w.h '#pragma once'
mk app/main.cpp '#include "panel/p.h"'
expect 0

# Each upward include is named with its file and line, angle brackets too.
mk core/hw/h.cpp $'#include "core/a.h"\n  #  include "control/b.h"'
mk platform/sim/s.cpp '#include <app/wiring.h>'
mk net/n.cpp '#include "alarms/alarm.h"'
expect 1 'core/hw/h.cpp:2: includes "control/b.h"' 'platform/sim/s.cpp:1: includes "app/wiring.h"' \
  'net/n.cpp:1: includes "alarms/alarm.h"'

# A path that climbs out of its room or runs through another, from beside the
# file or from the top, and an upward include in a .inc file.
rm -rf "${tree:?}"/*
mk web/http_text.h '#pragma once'
mk core/a.h '#pragma once'
mk core/up.cpp '#include "../web/http_text.h"'
mk core/through.cpp '#include "core/../web/http_text.h"'
mk core/inner/deep.cpp '#include "../../web/http_text.h"'
mk control/table.inc '#include "web/http_text.h"'
mk control/ok.cpp $'#include "../core/a.h"\n#include "core/./a.h"'
expect 1 'core/up.cpp:1: includes "../web/http_text.h"' 'core/through.cpp:1: includes "core/../web/http_text.h"' \
  'core/inner/deep.cpp:1: includes "../../web/http_text.h"' 'control/table.inc:1: includes "web/http_text.h"'
if bash "$check" "$tree" 2>&1 | grep -q "control/ok.cpp"; then echo "FAIL: control/ok.cpp refused"; fail=1; fi
exit "$fail"
