#!/bin/sh
# Cross-checks the parse table generator against a second LALR(1) generator: the same
# grammar must give the same number of LR(0) states and no conflicts.
# Usage: bison_cross_check.sh GENERATOR GRAMMAR WORKDIR
set -e
generator=$1 grammar=$2 work=$3
mkdir -p "$work"
"$generator" --bison "$grammar" "$work/grammar.y"
bison -Wno-other -v -o "$work/grammar.tab.c" "$work/grammar.y" 2> "$work/bison.err"
if grep -q conflict "$work/bison.err" "$work/grammar.output"; then
  echo "bison reports conflicts:"; cat "$work/bison.err"; exit 1
fi
states=$(grep -c '^State [0-9]' "$work/grammar.output")
figures=$("$generator" "$grammar" "$work/tables.cpp")
echo "$figures"
echo "bison: $states states"
case "$figures" in
  *"parse tables: $states LR(0) states"*) exit 0 ;;
  *) echo "the state counts differ"; exit 1 ;;
esac
