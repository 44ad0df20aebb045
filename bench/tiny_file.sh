#!/usr/bin/env bash
# Times the fixed cost of a compile: a file of one small function compiled RUNS times to
# an object file by mqz7cc -O- and -O3 and by the other compilers found on this machine
# (`i386-tcc -c` or `tcc -m32 -c`, `gcc -m32 -O0 -c`). Prints the milliseconds of one
# compile, the time against each of the others and the peak memory of the front end and
# the back end (of the others: the compiler's).
#   bench/tiny_file.sh [RUNS]     default 200
# MQZ7_BENCH_BUILD names another release build directory to time (default build/release,
# built here when it is missing or out of date).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/release_build.sh"
runs="${1:-200}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMP="$work" TZ=UTC VTX_FIXED_TIME=1000000000
source "$root/bench/compilers.sh"
unit="$work/tiny.c"
printf 'int twice(int a)\n{\n    return a + a;\n}\n' >"$unit"

# per_compile COMMAND...: sets ms (one compile, the mean of RUNS in the work directory),
# peak (KiB of the last run) and code (its exit code).
per_compile() {
  local start="$EPOCHREALTIME"
  (cd "$work" && for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || exit $?; done) && code=0 || code=$?
  ms=$(awk -v a="$start" -v b="$EPOCHREALTIME" -v n="$runs" 'BEGIN { printf "%.2f", 1000 * (b - a) / n }')
  (cd "$work" && /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>&1) || true
  peak=$(tail -n 1 "$work/time")
}

tcc_ms=- gcc_ms=-
if ((${#tcc_compile[@]})); then
  per_compile "${tcc_compile[@]}" "$unit" -o "$work/tiny.o"
  tcc_ms=$ms tcc_row=("$ms" - - "$peak" - "$code")
fi
if ((${#gcc_compile[@]})); then
  per_compile "${gcc_compile[@]}" "$unit" -o "$work/tiny.o"
  gcc_ms=$ms gcc_row=("$ms" - - "$peak" - "$code")
fi
format='%-14s %8s %7s %7s %8s %8s %5s\n'
printf "$format" compiler ms "/ tcc" "/ gcc" "fe KiB" "be KiB" exit
for level in -O- -O3; do
  per_compile "$driver" "$level" "$unit"
  program_peaks "$level" "$unit"
  printf "$format" "mqz7cc $level" "$ms" "$(ratio "$ms" "$tcc_ms")" "$(ratio "$ms" "$gcc_ms")" \
    "$fe_peak" "$be_peak" "$code"
done
((${#tcc_compile[@]})) && printf "$format" "${tcc_compile[0]}" "${tcc_row[@]}"
((${#gcc_compile[@]})) && printf "$format" "gcc -O0" "${gcc_row[@]}"
echo "(one compile of a one-function file, the mean of $runs; peak KiB of tcc and gcc under fe)"
