#!/usr/bin/env bash
# Every store to an alarm byte is a whole one (LiveStoreByte, or an atomic
# store below the control room): the alarm thread, the web and Modbus load
# them while the scan and other threads set them.
set -euo pipefail
cd "$1"
found="$(grep -rnE 'alarms\.byte\[[^;]*\] *(=|\|=|&=)[^=]|\*[A-Za-z_.]*(\[[a-z]\])?\.?[A-Za-z_]*[aA]larm[A-Za-z_]* *=[^=]|[A-Za-z]+Alarm\([^)]*\) *=[^=]' \
  core control net alarms web panel app --include='*.cpp' --include='*.h' |
  grep -vE 'LiveStoreByte|__atomic|memset' || true)"
if [[ -n "$found" ]]; then
  echo "alarm bytes stored without LiveStoreByte:"
  echo "$found"
  exit 1
fi
echo "every alarm byte is stored whole"
