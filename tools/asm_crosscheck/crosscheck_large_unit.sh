#!/usr/bin/env bash
# A unit with more generated labels than a 16-bit counter numbers (34,000 if-else
# statements, two labels each): its listing, compiled by mqz7cc -O1 -Fa, holds every
# label once and assembles to the object's code (asm_crosscheck.py; llvm-mc-14 refuses a
# label defined twice). Exits with 77 when llvm-mc-14 is missing.
# usage: crosscheck_large_unit.sh BIN_DIRECTORY
set -uo pipefail
if ! command -v llvm-mc-14 >/dev/null; then
  echo "crosscheck_large_unit: skipped: llvm-mc-14 (package llvm-14) is not installed"
  exit 77
fi
bin="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
{
  printf 'int f(int x)\n{\n'
  for ((i = 0; i < 34000; ++i)); do printf '  if (x) x = x + 3; else x = x - 1;\n'; done
  printf '  return x;\n}\nint main(void) { return f(1) & 1; }\n'
} >"$work/s.c"
(cd "$work" && TMP="$work" "$bin/mqz7cc" -O1 -Fa s.c) || exit 1
labels=$(grep -c $'^[@A-Za-z_][@A-Za-z0-9_]*:\r$' "$work/s.asm")
distinct=$(grep $'^[@A-Za-z_][@A-Za-z0-9_]*:\r$' "$work/s.asm" | sort -u | wc -l)
echo "crosscheck_large_unit: $labels labels, $distinct distinct"
if ((labels <= 65536 || distinct != labels)); then
  echo "crosscheck_large_unit: expected more than 65536 labels, each once"
  exit 1
fi
python3 "$here/asm_crosscheck.py" "$bin/omfdump" "$work/s.asm" "$work/s.obj"
