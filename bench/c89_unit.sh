#!/usr/bin/env bash
# Times the release front end, through mqz7cc, on one large generated C89 unit beside the
# other compilers found on this machine (`tcc -c`, `gcc -m32 -O0 -fsyntax-only`), and
# prints the seconds, the peak memory and the time against mqz7cc of each.
#   bench/c89_unit.sh [FUNCTIONS]       default 1000 functions, about 37 lines each
# MQZ7_BENCH_BUILD names another release build directory to time (default build/release,
# built here when it is missing or out of date).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/release_build.sh"
functions="${1:-1000}"

source "$root/bench/c89_unit_work.sh"

# run NAME COMMAND...: one timed run; appends "NAME seconds peak exit" to the results.
results=()
run() {
  local name="$1"
  shift
  timed "$@"
  results+=("$name $seconds $peak $code")
}

run mqz7cc "$driver" "$unit"
command -v tcc >/dev/null && run "tcc -c" tcc -c "$unit" -o "$work/unit.o"
command -v gcc >/dev/null && run "gcc -fsyntax-only" gcc -m32 -std=c89 -O0 -fsyntax-only "$unit"

echo "unit: $functions functions, $lines lines"
printf '%-18s %9s %10s %10s %5s\n' compiler seconds "peak KiB" "/ mqz7cc" exit
read -r _ base _ _ <<<"${results[0]}"
for r in "${results[@]}"; do
  name="${r% * * *}"
  read -r seconds peak code <<<"${r#"$name" }"
  ratio=$(awk -v a="$seconds" -v b="$base" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }')
  printf '%-18s %9s %10s %10s %5d\n' "$name" "$seconds" "$peak" "$ratio" "$code"
done
