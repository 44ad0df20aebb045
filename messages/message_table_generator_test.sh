#!/usr/bin/env bash
# The generator refuses a malformed message file with the line and what is wrong, and
# writes no header for it.
#   message_table_generator_test.sh GENERATOR WORK_DIRECTORY
set -u
generator=$1
work=$2
mkdir -p "$work"
failures=0

# Each case: a name, the file's text, the line and words the refusal must show.
expect_refusal() {
  local name=$1 text=$2 expected=$3
  printf '%b' "$text" >"$work/$name.MSG"
  rm -f "$work/$name.h"
  if "$generator" "$work/$name.MSG" "$work/$name.h" 2>"$work/$name.err"; then
    echo "FAIL $name: accepted"; failures=$((failures + 1)); return
  fi
  if ! grep -qF "$name.MSG:$expected" "$work/$name.err"; then
    echo "FAIL $name: said '$(cat "$work/$name.err")', expected '$expected'"
    failures=$((failures + 1))
  fi
  if [[ -e $work/$name.h ]]; then echo "FAIL $name: wrote a header"; failures=$((failures + 1)); fi
}

expect_refusal duplicate '#prefix KJT\n0001 30One.\n0001 30Again.\n' \
  '3: message number stored twice (first at line 2)'
expect_refusal no_severity '#prefix KJT\n0001 One.\n' \
  '2: the text does not start with its two-digit severity'
expect_refusal no_prefix '0001 30One.\n' '1: a message before the first #prefix'
expect_refusal bad_prefix '#prefix kj\n' '1: #prefix needs three capital letters'
expect_refusal below_offset '#prefix QHN +902\n0100 00word\n' \
  '2: a number below the offset of its #prefix'
expect_refusal dangling_properties '#prefix KJT\n0001 30One.\n#properties keeps-listing\n' \
  '3: #properties without a message after it'

# A well-formed file gives a header.
printf '#prefix KJT\n#properties keeps-listing\n0001 30One.\n' >"$work/good.MSG"
if ! "$generator" "$work/good.MSG" "$work/good.h" || ! grep -q 'KJT0001{"30 KJT0001", 1, 30, KEEPS_LISTING}' "$work/good.h"; then
  echo "FAIL good: no constant for KJT0001"; failures=$((failures + 1))
fi
# A negative offset names messages above their stored numbers: 35 is KJT4034.
printf '#prefix KJT -3999\n0035 16Bad.\n' >"$work/minus.MSG"
if ! "$generator" "$work/minus.MSG" "$work/minus.h" || ! grep -q 'KJT4034{"16 KJT4034", 35, 16, 0}' "$work/minus.h"; then
  echo "FAIL minus: no constant for KJT4034"; failures=$((failures + 1))
fi
# Plain texts carry no severity; the C form names each message by its number.
printf '#plain\n#prefix RTL\n0099 Internal error in %%1.\n' >"$work/plain.MSG"
if ! "$generator" "$work/plain.MSG" "$work/plain.h" c || ! grep -q '  RTL0099 = 99,' "$work/plain.h"; then
  echo "FAIL plain: no C constant for RTL0099"; failures=$((failures + 1))
fi
exit $((failures != 0))
