#!/usr/bin/env bash
# Times the release front end, through mqz7cc, on generated units of declarations and
# prints the seconds and the peak memory of each run. Each size doubles the one before,
# so a linear pass doubles its time too.
#   bench/declarations.sh [SIZE...]       default sizes: 50000 100000 200000
# MQZ7_BENCH_BUILD names another release build directory to time (default build/release,
# built here when it is missing or out of date).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/release_build.sh"

sizes=("$@")
((${#sizes[@]})) || sizes=(50000 100000 200000)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMP="$work" TZ=UTC VTX_FIXED_TIME=1000000000

# Each kind writes a unit of N declarations (N pointer levels, 100 to a line, for the
# last one) to standard output.
objects() { awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "int x%d;\n", i }'; }
initialized() { awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "int x%d = %d;\n", i, i }'; }
prototypes() {
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "extern int f%d(int a, char *b);\n", i }'
}
pointer() {
  awk -v n="$1" 'BEGIN {
    printf "int "
    for (i = 1; i <= n; i++) printf (i % 100 ? "*" : "*\n")
    printf "p;\n"
  }'
}
# A macro defined and used for each declaration: definitions, argument substitution and
# pasting on the way to the parser.
macros() {
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) printf "#define F%d(a, b) a##b\nint F%d(x, %d);\n", i, i, i }'
}
# Expression statements in one function body over a few file-scope variables: trees,
# their checks, folds and walks, and the records they write.
expressions() {
  awk -v n="$1" 'BEGIN {
    print "int a, b, c; unsigned u; double d;\nvoid f(void) {"
    for (i = 0; i < n; i++) printf "  a = b * %d + (c << 2) - u / 3; d = d * 0.5 + a;\n", i % 100
    print "}"
  }'
}
kinds=(objects initialized prototypes pointer macros expressions)

printf '%-12s %8s %9s %10s %5s\n' kind size seconds "peak KiB" exit
for kind in "${kinds[@]}"; do
  for n in "${sizes[@]}"; do
    unit="$work/$kind$n.c"
    "$kind" "$n" >"$unit"
    code=0
    /usr/bin/time -f '%e %M' -o "$work/time" "$driver" "$unit" >"$work/out" 2>&1 || code=$?
    read -r seconds peak < <(tail -n 1 "$work/time")
    printf '%-12s %8d %9s %10s %5d\n' "$kind" "$n" "$seconds" "$peak" "$code"
    rm -f "$unit"
  done
done
