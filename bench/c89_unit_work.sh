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
# sets seconds, peak (KiB, the largest of its processes) and code (the exit code).
timed() {
  code=0
  (cd "$work" && /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>&1) || code=$?
  read -r seconds peak < <(tail -n 1 "$work/time")
}
