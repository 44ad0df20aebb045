#!/usr/bin/env bash
# The speed and size of the code that mqz7cc generates: each CPU-bound program of
# bench/generated_code is compiled by the release mqz7cc without optimization (-O-), by
# qwopt at level 0 (on the streams of mqz7cc -O0, which itself runs qwplain) and at -O1 to
# -O3, and run with omfrun, beside its `gcc -m32 -O2` build and its tcc build (i386-tcc or
# tcc -m32, linked by gcc -m32) when they can be made. One line per program and build: the
# best of three runs in seconds, the time divided by that of gcc -O2, the bytes of code
# (the CODE segments of the object, the .text of the others) and whether the output and
# exit code are gcc's; then per build the geometric mean of its ratios and its total bytes.
#   bench/generated_code.sh [PROGRAM...]     default every program of bench/generated_code
# MQZ7_BENCH_BUILD names another release build directory to time (default build/release,
# built here when it is missing or out of date).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/release_build.sh"
bin="$build/bin"
programs=("$@")
if ((${#programs[@]} == 0)); then
  for f in "$root"/bench/generated_code/*.c; do programs+=("$(basename "$f" .c)"); done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMP="$work" TZ=UTC

tcc=""
if command -v i386-tcc >/dev/null; then tcc="i386-tcc"; elif command -v tcc >/dev/null; then tcc="tcc -m32"; fi

# best COMMAND...: the least of three runs' seconds into seconds; the last run's output
# and exit code into $work/out.
best() {
  seconds=""
  local s
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >"$work/out" 2>&1 && echo "exit 0" >>"$work/out" || echo "exit $?" >>"$work/out"
    end=$(date +%s.%N)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z "$seconds" ]] || awk -v a="$s" -v b="$seconds" 'BEGIN { exit !(a < b) }'; then seconds="$s"; fi
  done
}

# The bytes of code of an object: the CODE segments of an OMF object, .text of an ELF one.
omfCode() {
  local sum=0 length
  for length in $("$bin/omfdump" "$1" | grep 'SEGDEF.*class "CODE"' | grep -o 'length 0x[0-9a-f]*' | cut -c10-); do
    sum=$((sum + 16#$length))
  done
  echo "$sum"
}
elfCode() { size -A "$1" | awk '$1 ~ /^\.text/ { sum += $2 } END { print sum + 0 }'; }

builds=("mqz7 -O-" "qwopt I0" "mqz7 -O1" "mqz7 -O2" "mqz7 -O3" "tcc" "gcc -O2")
results=()  # "program|build|seconds|ratio|bytes|verdict"

# measure PROGRAM BUILD BYTES COMMAND...: the best run of a build, its output against gcc's.
measure() {
  local program="$1" name="$2" bytes="$3"
  shift 3
  best "$@"
  local verdict=same
  cmp -s "$work/out" "$work/$program.expected" || verdict=DIFFERS
  results+=("$program|$name|$seconds|$bytes|$verdict")
}

for program in "${programs[@]}"; do
  source="$root/bench/generated_code/$program.c"
  dir="$work/$program"
  mkdir -p "$dir"
  cp "$source" "$dir/$program.c"
  cd "$dir"
  gcc -m32 -O2 -std=c89 -c "$program.c" -o gcc.o && gcc -m32 gcc.o -o gcc.run
  best ./gcc.run
  cp "$work/out" "$work/$program.expected"
  gccSeconds="$seconds"
  for level in -O- -O1 -O2 -O3; do
    rm -f "$program.obj"
    "$bin/mqz7cc" "$level" "$program.c" >/dev/null
    measure "$program" "mqz7 $level" "$(omfCode "$program.obj")" "$bin/omfrun" "$program.obj"
  done
  # qwopt at level 0 on the streams that mqz7cc -O0 leaves as files in TMP.
  "$bin/mqz7cc" -O0 -Fd --keep "$program.c" >/dev/null 2>&1
  streams=$(basename "$(ls "$work"/*.wh)" .wh)
  "$bin/qwopt" "$streams.wh" "$streams.wi" "$streams.w" -S "$program.c" -I 0 -O level0.obj >/dev/null
  rm -f "$work/$streams".w*
  measure "$program" "qwopt I0" "$(omfCode level0.obj)" "$bin/omfrun" level0.obj
  if [[ -n "$tcc" ]] && $tcc -c "$program.c" -o tcc.o 2>/dev/null && gcc -m32 tcc.o -o tcc.run 2>/dev/null; then
    measure "$program" "tcc" "$(elfCode tcc.o)" ./tcc.run
  fi
  seconds="$gccSeconds"
  results+=("$program|gcc -O2|$gccSeconds|$(elfCode gcc.o)|same")
  cd "$root"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }'; }
gccTime() {
  local r p b s
  for r in "${results[@]}"; do
    IFS='|' read -r p b s _ _ <<<"$r"
    if [[ "$p" == "$1" && "$b" == "gcc -O2" ]]; then echo "$s"; fi
  done
}

printf '%-12s %-9s %8s %10s %8s %s\n' program build seconds "/ gcc -O2" bytes output
for program in "${programs[@]}"; do
  base=$(gccTime "$program")
  for build in "${builds[@]}"; do
    for r in "${results[@]}"; do
      IFS='|' read -r p b s bytes verdict <<<"$r"
      [[ "$p" == "$program" && "$b" == "$build" ]] || continue
      printf '%-12s %-9s %8s %10s %8s %s\n' "$p" "$b" "$s" "$(ratio "$s" "$base")" "$bytes" "$verdict"
    done
  done
done
echo
printf '%-9s %14s %12s\n' build "mean / gcc -O2" "total bytes"
for build in "${builds[@]}"; do
  logs=0 count=0 total=0
  for r in "${results[@]}"; do
    IFS='|' read -r p b s bytes _ <<<"$r"
    [[ "$b" == "$build" ]] || continue
    base=$(gccTime "$p")
    logs=$(awk -v l="$logs" -v a="$s" -v b="$base" 'BEGIN { print (a > 0 && b > 0) ? l + log(a / b) : l }')
    count=$((count + 1))
    total=$((total + bytes))
  done
  ((count > 0)) || continue
  printf '%-9s %14s %12s\n' "$build" "$(awk -v l="$logs" -v n="$count" 'BEGIN { printf "%.2f", exp(l / n) }')" "$total"
done
