#!/usr/bin/env bash
# The migration libraries register their code ranges when they load: the
# standard library's report of a fault in its code under the migration
# library's _strerror names the place in main that called the migration
# library, past the library's frames (without the ranges it would name the
# migration library's own code). migration_ranges_check.sh I386BIN WORKDIR
set -uo pipefail
bin=$1
work=$2
mkdir -p "$work"
status=0
for build in MBS SBS; do
  program=$bin/migration_library_$build
  LIBPATH=$bin DPATH=$(dirname "$0")/../../messages "$program" fault >"$work/out" 2>"$work/err"
  main=$(head -1 "$work/out")
  caller=$(sed -n 's/^The run-time library was called from EIP = \([0-9A-F]\{8\}\).*/\1/p' "$work/err")
  if [[ -z "$main" || -z "$caller" ]] || ((16#$caller <= 16#$main || 16#$caller - 16#$main >= 0x400)); then
    echo "migration_library_$build: the report's caller ${caller:-(none)} is not in main at ${main:-(none)}" >&2
    cat "$work/err" >&2
    status=1
  fi
done
exit $status
