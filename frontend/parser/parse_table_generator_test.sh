#!/usr/bin/env bash
# The generator refuses a grammar that departs from the token list or names its
# productions wrongly.
#   parse_table_generator_test.sh GENERATOR GRAMMAR WORK_DIRECTORY
set -u
generator=$1 grammar=$2 work=$3
mkdir -p "$work"
failures=0

# Each case: a name, a sed script that changes the grammar, words the refusal shows.
expect_refusal() {
  local name=$1 edit=$2 expected=$3
  sed -e "$edit" "$grammar" >"$work/$name.txt"
  if "$generator" "$work/$name.txt" "$work/$name.cpp" "$work/$name.h" >/dev/null 2>"$work/$name.err"; then
    echo "FAIL $name: accepted"; failures=$((failures + 1))
  elif ! grep -qF -- "$expected" "$work/$name.err"; then
    echo "FAIL $name: said '$(cat "$work/$name.err")', expected '$expected'"
    failures=$((failures + 1))
  fi
}

expect_refusal renamed_terminal "s/'?'/'?:'/g" \
  "token 190 '?' of the token list is not the grammar's terminal 190"
expect_refusal twice_named 's/P_FILE_NEXT_INITIALIZED/P_FILE_FIRST_INITIALIZED/' \
  "the production name P_FILE_FIRST_INITIALIZED is given twice"
expect_refusal named_without_action 's/@declarators:arraySuffix  P_ARRAY/P_ARRAY/' \
  "a named production without an action"
expect_refusal empty_action 's/@declarators:arraySuffix /@declarators: /' \
  "@owner or @owner:action expected"
expect_refusal production_count '$a\306  arraySuffix : '"'['"' '"']'"'' \
  "the grammar has 307 productions, parse_tables.h expects 306"
exit $((failures != 0))
