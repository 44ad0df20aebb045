#!/usr/bin/env bash
# Times the release mqz7cc from a source file to an object file, without optimization
# (-O-) and at each level, on one large generated C89 unit beside the other compilers
# found on this machine (`tcc -c`, `gcc -m32 -O0 -c`, `gcc -m32 -O2 -c`), and prints the
# seconds, the peak memory, the time against `mqz7cc -O-` and the object's size of each;
# every object mqz7cc writes must pass omfdump's checks.
#   bench/end_to_end.sh [FUNCTIONS]     default 1000 functions, about 37 lines each
# MQZ7_BENCH_BUILD names another release build directory to time (default build/release,
# built here when it is missing or out of date).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/release_build.sh"
functions="${1:-1000}"
omfdump="$build/bin/omfdump"

source "$root/bench/c89_unit_work.sh"

# run NAME OBJECT COMMAND...: one timed run that writes OBJECT; appends "NAME seconds peak
# bytes check exit" to the results (check: omfdump's verdict on an object of mqz7cc, "-"
# for the other compilers'). A run that writes no object has the size 0.
results=()
run() {
  local name="$1" object="$2"
  shift 2
  rm -f "$object"
  timed "$@"
  local bytes=0 check=-
  [[ -f "$object" ]] && bytes=$(stat -c %s "$object")
  if [[ "$name" == mqz7cc* ]]; then
    check=fails
    [[ -f "$object" ]] && "$omfdump" "$object" >/dev/null 2>"$work/dump.err" && check=passes
  fi
  results+=("$name|$seconds|$peak|$bytes|$check|$code")
}

for level in -O- -O0 -O1 -O2 -O3; do
  run "mqz7cc $level" "$work/unit.obj" "$driver" "$level" "$unit"
done
if command -v tcc >/dev/null; then
  run "tcc -c" "$work/unit.o" tcc -c "$unit" -o "$work/unit.o"
fi
if command -v gcc >/dev/null; then
  for level in -O0 -O2; do
    run "gcc -m32 $level -c" "$work/unit.o" gcc -m32 -std=c89 "$level" -c "$unit" -o "$work/unit.o"
  done
fi

echo "unit: $functions functions, $lines lines"
printf '%-18s %9s %10s %10s %10s %8s %5s\n' compiler seconds "peak KiB" "/ -O-" "bytes" omfdump exit
IFS='|' read -r _ base _ _ _ _ <<<"${results[0]}"
for r in "${results[@]}"; do
  IFS='|' read -r name seconds peak bytes check code <<<"$r"
  ratio=$(awk -v a="$seconds" -v b="$base" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }')
  printf '%-18s %9s %10s %10s %10s %8s %5d\n' "$name" "$seconds" "$peak" "$ratio" "$bytes" "$check" "$code"
done
