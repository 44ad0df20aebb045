#!/usr/bin/env bash
# Each library exports exactly the names that the export table gives it, and the
# table gives the two standard libraries the names that STANDARD_EXPORTS lists and
# the subsystem library those of SUBSYSTEM_EXPORTS.
# export_lists_check.sh I386BIN EXPORTSDIR STANDARD_EXPORTS SUBSYSTEM_EXPORTS
set -euo pipefail
export LC_ALL=C
bin=$1
exports=$2
declare -A lists=([sbs]=$3 [mbs]=$3 [nbs]=$4)
status=0
tableNames() { sed -n 's/^    \([^;]*\);$/\1/p' "$exports/$1.exports" | sort; }
for library in MQZ7MBS MQZ7SBS MQZ7NBS MQZ7MBM MQZ7SBM MQZ7TST; do
  expected=$(tableNames $library)
  actual=$(nm -D --defined-only "$bin/$library.DLL" | awk '{print $3}' | sort)
  if [[ "$expected" != "$actual" ]]; then
    echo "$library exports differ from the table:" >&2
    diff <(echo "$expected") <(echo "$actual") >&2 || true
    status=1
  fi
done
# The list's names of one library (sbs, mbs or nbs): those without a tag and its own.
listNames() {
  awk -v own="$1" -v pending="$2" '!/^#/ && NF {
    tag = $2 == "pending" ? "" : $2
    if ((tag == "" || tag == own) && ($NF == "pending") == pending) print $1
  }' "${lists[$1]}" | sort
}
report() {
  if [[ -n "$2" ]]; then
    echo "$library $1:" $2 >&2
    status=1
  fi
}
for code in sbs mbs nbs; do
  library=MQZ7${code^^}
  list=${lists[$code]}
  table=$(tableNames $library)
  extra=$(comm -13 <(listNames $code 0) <(echo "$table"))
  report "does not export names of $list" "$(comm -23 <(listNames $code 0) <(echo "$table"))"
  report "exports names that $list marks pending (drop the mark)" "$(comm -12 <(listNames $code 1) <(echo "$extra"))"
  report "exports names that $list does not give it" "$(comm -23 <(echo "$extra") <(listNames $code 1))"
done
exit $status
