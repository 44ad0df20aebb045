#!/usr/bin/env bash
# Each library exports exactly the names that the export table gives it.
# export_lists_check.sh I386BIN EXPORTSDIR
set -euo pipefail
bin=$1
exports=$2
status=0
for library in MQZ7MBS MQZ7SBS MQZ7NBS MQZ7MBM MQZ7SBM MQZ7TST; do
  expected=$(sed -n 's/^    \([^;]*\);$/\1/p' "$exports/$library.exports" | sort)
  actual=$(nm -D --defined-only "$bin/$library.DLL" | awk '{print $3}' | sort)
  if [[ "$expected" != "$actual" ]]; then
    echo "$library exports differ from the table:" >&2
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    status=1
  fi
done
exit $status
