# Sourced by the benchmarks of the generated C89 unit with root and functions set: makes
# the work directory (removed at exit) and the environment of the runs, writes the unit
# of FUNCTIONS functions to $unit ($lines lines), and defines timed.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMP="$work" TZ=UTC VTX_FIXED_TIME=1000000000

unit="$work/unit.c"
"$root/bench/c89_unit_generator.sh" "$functions" >"$unit"
lines=$(wc -l <"$unit")

# timed COMMAND...: runs the command in the work directory, its output to $work/out, and
# sets seconds (to the millisecond), peak (KiB, the largest of its processes) and code
# (the exit code).
timed() {
  code=0
  local start="$EPOCHREALTIME"
  (cd "$work" && /usr/bin/time -f '%M' -o "$work/time" "$@" >"$work/out" 2>&1) || code=$?
  seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  peak=$(tail -n 1 "$work/time")
}
