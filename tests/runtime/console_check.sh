#!/usr/bin/env bash
# fopen("CON") reaches the terminal of a program run under a pseudo-terminal:
# a device, line buffered, in "a" mode without positioning.
# console_check.sh I386BIN WORKDIR
set -euo pipefail
bin=$1
work=$2
mkdir -p "$work"
status=0
for build in MBS SBS; do
  out=$(cd "$work" && env -i LIBPATH="$bin" TZ=UTC script -qec "$bin/files_$build console" /dev/null | tr -d '\r')
  expected=$'device 1\nbuffer mode 2\nto the terminal\nfputs 16\nfclose 0'
  if [[ "$out" != "$expected" ]]; then
    echo "files_$build console:" >&2
    diff <(echo "$expected") <(echo "$out") >&2 || true
    status=1
  fi
done
exit $status
