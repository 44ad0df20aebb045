#!/usr/bin/env bash
# Checks the assembler listing of every unit of the given folders against its object
# with asm_crosscheck.py: each NAME.c compiled by mqz7cc -Fa at -O1, -O2 and -O3 (the
# levels of qwopt; -O- and -O0 run qwplain, which writes no listing), and each NAME.wcode
# built by wcode and compiled by qwopt -A at levels 0 to 3, with NAME.c as its source
# file. Exits with 77 when llvm-mc-14 is missing.
# usage: crosscheck_units.sh BIN_DIRECTORY FOLDER...
set -uo pipefail
if ! command -v llvm-mc-14 >/dev/null; then
  echo "crosscheck_units: skipped: llvm-mc-14 (package llvm-14) is not installed"
  exit 77
fi
bin="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
checked=0

# check NAME LEVEL LISTING OBJECT: the listing against the object, reported by name.
check() {
  if ! python3 "$here/asm_crosscheck.py" "$bin/omfdump" "$3" "$4" >"$work/out" 2>&1; then
    echo "$1 $2:"
    head -5 "$work/out"
    failed=1
  fi
  checked=$((checked + 1))
}

# compile DESCRIPTION COMMAND...: runs the command in the work folder; a failure is one.
compile() {
  local what="$1"
  shift
  if ! (cd "$work" && TMP="$work" "$@" >"$work/out" 2>&1); then
    echo "$what: does not compile:"
    head -5 "$work/out"
    failed=1
    return 1
  fi
}

for folder in "$@"; do
  folder="$(cd "$folder" && pwd)"
  for source in "$folder"/*.c; do
    unit="${source%.c}"
    if [[ -f "$unit.wcode" ]]; then
      if compile "$unit.wcode" "$bin/wcode" build "$unit.wcode" u.w u.wh u.wi; then
        cp "$source" "$work/$(basename "$source")"
        for level in 0 1 2 3; do
          compile "$unit.wcode -I $level" "$bin/qwopt" u.wh u.wi u.w -S u.c -I "$level" -O u.obj -A u.asm &&
            check "$unit.wcode" "-I $level" "$work/u.asm" "$work/u.obj"
        done
      fi
    else
      for level in -O1 -O2 -O3; do
        cp "$source" "$work/s.c"
        compile "$source $level" "$bin/mqz7cc" "$level" -Fa -I"$folder" s.c &&
          check "$source" "$level" "$work/s.asm" "$work/s.obj"
      done
    fi
    find "$work" -mindepth 1 -delete
  done
done
echo "crosscheck_units: $checked listings checked"
exit "$failed"
