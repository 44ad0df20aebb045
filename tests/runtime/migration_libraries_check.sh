#!/usr/bin/env bash
# The migration libraries beside the standard library of each build:
# - they register their code ranges when they load: the standard library's
#   report of a fault in its code under the migration library's _strerror names
#   the place in main that called the migration library, past the library's
#   frames (without the ranges it would name the migration library's own code);
# - both libraries loaded into one process share the handle-flag table: flags
#   set through one library's _SetHandleFlags are read through the other's
#   _GetHandleFlags (functions they do not export, found by their distance from
#   _strerror in the libraries' symbol tables).
# migration_libraries_check.sh I386BIN WORKDIR
set -uo pipefail
bin=$1
work=$2
mkdir -p "$work"
status=0
messages=$(dirname "$0")/../../messages

fail() {
  echo "$1" >&2
  cat "$work/err" >&2
  status=1
}

# The distance of a function from _strerror in a library, in decimal.
distance() {
  local at anchor
  at=$(nm "$bin/$1.DLL" | awk -v name="$2" '$3 == name {print $1}')
  anchor=$(nm "$bin/$1.DLL" | awk '$3 == "_strerror" {print $1}')
  echo $((16#$at - 16#$anchor))
}

for build in MBS SBS; do
  program=$bin/migration_library_$build
  LIBPATH=$bin DPATH=$messages "$program" fault >"$work/out" 2>"$work/err"
  main=$(head -1 "$work/out")
  caller=$(sed -n 's/^The run-time library was called from EIP = \([0-9A-F]\{8\}\).*/\1/p' "$work/err")
  if [[ -z "$main" || -z "$caller" ]] || ((16#$caller <= 16#$main || 16#$caller - 16#$main >= 0x400)); then
    fail "migration_library_$build: the report's caller ${caller:-(none)} is not in main at ${main:-(none)}"
  fi
done

expected=$'set 3 6\nset 2000 1\nother library\'s 3 6\nother library\'s 2000 1\nother library\'s 4 0'
for pair in "MBS MQZ7MBM MQZ7SBM" "SBS MQZ7SBM MQZ7MBM"; do
  read -r build setter getter <<<"$pair"
  LIBPATH=$bin DPATH=$messages VTX_PID=70008 "$bin/migration_library_$build" cross \
    "$(distance "$setter" _SetHandleFlags)" "$(distance "$getter" _GetHandleFlags)" >"$work/out" 2>"$work/err"
  if [[ "$(cat "$work/out")" != "$expected" ]]; then
    fail "migration_library_$build: flags set through $setter, read through $getter: $(cat "$work/out")"
  fi
done
exit $status
