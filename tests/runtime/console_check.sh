#!/usr/bin/env bash
# fopen("CON") reaches the terminal of a program run under a pseudo-terminal:
# a device, line buffered, in "a" mode without positioning. _getche reads the
# terminal's key sequences in raw mode as the keyboard's keys (0 or 0xE0 and the
# scan code) and echoes them; the keys are sent once the program waits for them.
# console_check.sh I386BIN WORKDIR
set -euo pipefail
bin=$1
work=$2
mkdir -p "$work"
status=0
keys=$'\e[A\eOP\e[15~x\e[3;5~\e[[B\r'

# run PROGRAM ARGUMENT KEYS EXPECTED [VARIABLE...]: the program's terminal output
# (without CRs, control bytes shown by cat -v) for each build against EXPECTED.
run() {
  local program=$1 argument=$2 input=$3 expected=$4 out
  shift 4
  for build in MBS SBS; do
    out=$(cd "$work" && { if [[ -n "$input" ]]; then sleep 1; printf '%s' "$input"; fi; } |
      env -i LIBPATH="$bin" TZ=UTC "$@" script -qec "$bin/${program}_$build $argument" /dev/null | tr -d '\r' | cat -v)
    if [[ "$out" != "$expected" ]]; then
      echo "${program}_$build $argument:" >&2
      diff <(echo "$expected") <(echo "$out") >&2 || true
      status=1
    fi
  done
}

run files console "" $'device 1\nbuffer mode 2\nto the terminal\nfputs 16\nfclose 0'
run console terminal "$keys" $'M-`H^@;^@?xM-`S^@<\nkeys e0 48 0 3b 0 3f 78 e0 53 0 3c d' KEY_COUNT=12
exit $status
