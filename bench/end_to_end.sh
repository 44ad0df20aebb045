#!/usr/bin/env bash
# Times the release mqz7cc from a source file to an object file, without optimization
# (-O-) and at -O3, on generated C89 units of several sizes beside the other compilers
# found on this machine (`i386-tcc -c` or `tcc -m32 -c`, `gcc -m32 -O0 -c`), and prints
# the seconds, the time against each of them, the peak memory of the front end and the
# back end (of the others: the compiler's), and the object's size; every object mqz7cc
# writes must pass omfdump's checks. Then it times units of many distinct constants.
#   bench/end_to_end.sh [FUNCTIONS...]     default 1000 3000 10000, about 37 lines each
# MQZ7_BENCH_BUILD names another release build directory to time (default build/release,
# built here when it is missing or out of date).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/release_build.sh"
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 3000 10000)
functions="${sizes[0]}"
omfdump="$build/bin/omfdump"

source "$root/bench/c89_unit_work.sh"
source "$root/bench/compilers.sh"

# best COMMAND...: the fastest of three timed runs (seconds, and the peak and code of it).
best() {
  local fastest=
  for _ in 1 2 3; do
    timed "$@"
    if [[ -z "$fastest" ]] || awk -v a="$seconds" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then
      fastest=$seconds fastest_peak=$peak fastest_code=$code
    fi
  done
  seconds=$fastest peak=$fastest_peak code=$fastest_code
}

# run NAME OBJECT COMMAND...: the best of three runs that write OBJECT; sets the row's
# seconds, bytes and check (omfdump's verdict on an object of mqz7cc, "-" for the other
# compilers'). A run that writes no object has the size 0.
run() {
  local name="$1" object="$2"
  shift 2
  rm -f "$object"
  best "$@"
  bytes=0 check=-
  [[ -f "$object" ]] && bytes=$(stat -c %s "$object")
  if [[ "$name" == mqz7cc* ]]; then
    check=fails
    [[ -f "$object" ]] && "$omfdump" "$object" >/dev/null 2>"$work/dump.err" && check=passes
  fi
}

format='%-8s %-14s %9s %7s %7s %10s %10s %10s %8s %5s\n'
row() { printf "$format" "$@"; }

# compare_unit LABEL: the unit $unit through mqz7cc -O- and -O3, then the others.
compare_unit() {
  local label="$1" tcc_seconds=- gcc_seconds=-
  if ((${#tcc_compile[@]})); then
    run tcc "$work/unit.o" "${tcc_compile[@]}" "$unit" -o "$work/unit.o"
    tcc_seconds=$seconds tcc_row=("$seconds" - - "$peak" - "$bytes" - "$code")
  fi
  if ((${#gcc_compile[@]})); then
    run gcc "$work/unit.o" "${gcc_compile[@]}" "$unit" -o "$work/unit.o"
    gcc_seconds=$seconds gcc_row=("$seconds" - - "$peak" - "$bytes" - "$code")
  fi
  for level in -O- -O3; do
    run "mqz7cc $level" "$work/unit.obj" "$driver" "$level" "$unit"
    program_peaks "$level" "$unit"
    row "$label" "mqz7cc $level" "$seconds" "$(ratio "$seconds" "$tcc_seconds")" \
      "$(ratio "$seconds" "$gcc_seconds")" "$fe_peak" "$be_peak" "$bytes" "$check" "$code"
  done
  ((${#tcc_compile[@]})) && row "$label" "${tcc_compile[0]}" "${tcc_row[@]}"
  ((${#gcc_compile[@]})) && row "$label" "gcc -O0" "${gcc_row[@]}"
  return 0
}

# A unit of N distinct int constants, ten to a function.
constants_unit() {
  awk -v n="$1" 'BEGIN {
    for (i = 0; i < n; i += 10) {
      printf "int c%d(int s)\n{\n", i
      for (j = i; j < i + 10 && j < n; j++) printf "    s ^= %d;\n", 100000 + j
      print "    return s;\n}"
    }
  }'
}

row unit compiler seconds "/ tcc" "/ gcc" "fe KiB" "be KiB" bytes omfdump exit
for functions in "${sizes[@]}"; do
  "$root/bench/c89_unit_generator.sh" "$functions" >"$unit"
  compare_unit "$functions"
done
echo "(unit: FUNCTIONS generated functions of about 37 lines; peak KiB of tcc and gcc under fe)"

echo
printf '%-10s %9s %14s %10s %5s\n' constants seconds "ms / 1000" "fe KiB" exit
for constants in 3000 32760; do
  constants_unit "$constants" >"$unit"
  best "$driver" -O- "$unit"
  program_peaks -O- "$unit"
  per=$(awk -v s="$seconds" -v n="$constants" 'BEGIN { printf "%.2f", 1e6 * s / n }')
  printf '%-10s %9s %14s %10s %5d\n' "$constants" "$seconds" "$per" "$fe_peak" "$code"
done
