#!/usr/bin/env bash
# Compiles every unit of the given folders with mqz7cc -Fa at each level of qwopt and
# checks each listing against its object with asm_crosscheck.py.
# usage: crosscheck_units.sh BIN_DIRECTORY FOLDER...
set -uo pipefail
bin="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
for folder in "$@"; do
  folder="$(cd "$folder" && pwd)"
  for source in "$folder"/*.c; do
    for level in -O1 -O2 -O3; do
      cp "$source" "$work/s.c"
      if ! (cd "$work" && TMP="$work" "$bin/mqz7cc" -O "$level" -Fa -I"$folder" s.c >/dev/null 2>&1); then
        continue  # units that do not compile alone are the other tests' concern
      fi
      if ! python3 "$here/asm_crosscheck.py" "$bin/omfdump" "$work/s.asm" "$work/s.obj" >"$work/out" 2>&1; then
        echo "$source $level:"
        head -5 "$work/out"
        failed=1
      fi
      rm -f "$work"/s.*
    done
  done
done
exit "$failed"
