#!/usr/bin/env bash
# MQZ7_UPDATE_GOLDEN=1 on the case runner: copies of cases with an output changed or
# left out are written back to what the programs print; a masked block is not written.
#   golden_update_check.sh RUNNER CASES I386BIN MESSAGEDIR
set -uo pipefail
runner=$1 cases=$2 bin=$3 messages=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case | sed edit of its copy | status with the switch | the copy afterwards: original, edited
table=(
  'substitute_files|s/^written 12$/written 13/; s/^hello, FILE$/hello, file/|0|original'
  'substitute_stdin_pipe|/^stdout <<$/,$d|0|original'
  'heap_blocks|s/^distinct 1$/distinct 2/|0|original'
  'signals_divide|s/^EAX = /EAY = /|1|edited'
)
failed=0
for row in "${table[@]}"; do
  IFS='|' read -r name edit status after <<<"$row"
  copy=$work/$name.case
  sed "$edit" "$cases/$name.case" >"$copy"
  cp "$copy" "$work/edited"
  if "$runner" "$copy" "$bin" "$messages" "$work/run" 2>/dev/null; then
    echo "FAIL $name: the edited case passes without the switch"
    failed=1
  fi
  MQZ7_UPDATE_GOLDEN=1 "$runner" "$copy" "$bin" "$messages" "$work/run" 2>/dev/null
  got=$?
  want=$cases/$name.case
  [[ $after == edited ]] && want=$work/edited
  if [[ $got != "$status" ]]; then
    echo "FAIL $name: status $got with the switch, expected $status"
    failed=1
  elif ! cmp -s "$copy" "$want"; then
    echo "FAIL $name: the case afterwards is not the $after one:"
    diff "$want" "$copy"
    failed=1
  fi
done
exit $failed
