#!/usr/bin/env bash
# Times the release back ends on the W-code of generated C89 units: each unit is compiled
# once by the front end with its streams kept, the three streams are copied into files,
# and qwopt and qwplain read them (records, trees, symbols, data, the folding walk).
# Prints one line per unit and back end: functions, stream bytes, seconds, peak KiB and
# the exit code. Each size doubles the one before, so the time of a linear pass doubles.
#   bench/backend_reader.sh [FUNCTIONS...]      default 1000 2000 4000
# MQZ7_BENCH_BUILD names another release build directory to time (not built).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/release_build.sh"
bin="$(dirname "$driver")"
sizes=("$@")
((${#sizes[@]})) || sizes=(1000 2000 4000)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMP="$work" TZ=UTC VTX_FIXED_TIME=1000000000

# The kept blocks, in the driver's order (code, symbols, data), as files of the work
# directory: unit.w, unit.wh, unit.wi.
keepStreams() {
  local blocks
  blocks=$(cd "$work" && "$driver" --keep unit.c 2>&1 >/dev/null | grep '^\\SHAREMEM\\' | head -n 3)
  local names=(unit.w unit.wh unit.wi) i=0
  while read -r block; do
    local name="${block#\\SHAREMEM\\}"
    local object="/dev/shm/mqz7.$name"
    # The block's data, then its spill file when the block says it continues there.
    python3 - "$object" "$work/$name" "$work/${names[$i]}" <<'PY'
import os, struct, sys
block = open(sys.argv[1], "rb").read()
end = struct.unpack_from("<I", block, 4)[0]
data = block[12:end]
if block[8] and os.path.exists(sys.argv[2]):
    data += open(sys.argv[2], "rb").read()
open(sys.argv[3], "wb").write(data)
PY
    rm -f "$object" "$work/$name"
    i=$((i + 1))
  done <<<"$blocks"
}

printf '%-8s %10s %10s %9s %10s %5s\n' program functions bytes seconds "peak KiB" exit
for functions in "${sizes[@]}"; do
  "$root/bench/c89_unit_generator.sh" "$functions" >"$work/unit.c"
  keepStreams
  bytes=$(cat "$work"/unit.w "$work"/unit.wh "$work"/unit.wi | wc -c)
  for program in qwopt qwplain; do
    code=0
    (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" \
      "$bin/$program" -I 2 unit.wh unit.wi unit.w >"$work/out" 2>&1) || code=$?
    read -r seconds peak < <(tail -n 1 "$work/time")
    printf '%-8s %10s %10s %9s %10s %5d\n' "$program" "$functions" "$bytes" "$seconds" "$peak" "$code"
  done
done
