#!/usr/bin/env bash
# The Bessel functions, erf, erfc and the logarithm of gamma against the host's
# 32-bit math library: special_peer writes sampled arguments (away from the
# Bessel functions' zeros) with the host's results, and each build of special
# must lie within 4 units in the last place of every one. Prints the largest
# distance per function.
# special_peer_check.sh I386BIN WORKDIR
set -euo pipefail
bin=$1
work=$2
mkdir -p "$work"
"$bin/special_peer" reference > "$work/reference.txt"
status=0
for build in MBS SBS; do
  out=$(cd "$work" && env -i LIBPATH="$bin" TZ=UTC "$bin/special_$build" compare < "$work/reference.txt")
  echo "special_$build:"
  echo "$out"
  if grep -q -e '^far' -e ' samples 0 ' <<< "$out"; then
    status=1
  fi
done
exit $status
