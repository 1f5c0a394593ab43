#!/usr/bin/env bash
# Every thread of the program starts through the thread layer, which bounds
# its stack: with the host's 8 MiB default a few hundred threads fill the
# board's 32-bit address space. The simulator's own threads run on the host
# only and are left out.
set -euo pipefail
cd "$1"
found="$(grep -rnE '\bpthread_create\b|std::thread\b|std::async\b|std::jthread\b' \
  platform core control net alarms web panel app --include='*.cpp' --include='*.h' --include='*.inc' |
  grep -v '^core/thread\.cpp:' | grep -v '^platform/sim/' || true)"
if [[ -n "$found" ]]; then
  echo "threads started outside the thread layer (use _beginthread):"
  echo "$found"
  exit 1
fi
echo "every thread of the program starts through the thread layer"
