#!/usr/bin/env python3
"""The math functions on sampled arguments against the host's 32-bit math
library: math_BUILD samples and math_peer samples print the same arguments; the
results must be equal for the exact functions and within 4 ulp for the others.
Prints each function's worst case in ulp.

    math_peer_check.py I386BIN [COUNT]   (COUNT arguments per function, 1000)
"""
import os
import subprocess
import sys

EXACT = {"sqrt", "fabs", "ceil", "floor", "fmod", "modf", "frexp", "ldexp"}
TOLERANCE = 4
# Measured, not held to the tolerance: the trigonometric functions beyond 2^31.
MEASURED = {"sin_beyond_2^31", "cos_beyond_2^31", "tan_beyond_2^31"}


def bits(text):
    high, low = text.split(":")
    return int(high, 16) << 32 | int(low, 16)


def ordered(b):
    """The double's place on a line of all doubles, so that ulps are differences."""
    magnitude = b & ~(1 << 63)
    return -magnitude if b >> 63 else magnitude


def run(program, count):
    env = {"LIBPATH": os.path.dirname(program), "TZ": "UTC"}
    out = subprocess.run([program, "samples", count], env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit(f"{program} samples ended with {out.returncode}: {out.stderr}")
    return out.stdout.splitlines()


def compare(build, lines, peer):
    if len(lines) != len(peer):
        return [f"{build}: {len(lines)} lines, the peer {len(peer)}"], {}
    failures, worst = [], {}
    for ours, theirs in zip(lines, peer):
        a, b = ours.split(), theirs.split()
        name = a[0]
        arguments = 3 if name in ("pow", "atan2", "fmod", "_hypot", "cabs", "ldexp") else 2
        if a[:arguments] != b[:arguments]:
            failures.append(f"{build}: the arguments differ: {ours} / {theirs}")
            continue
        ulps = abs(ordered(bits(a[arguments])) - ordered(bits(b[arguments])))
        extra = a[arguments + 1:] != b[arguments + 1:]
        if extra:
            ulps = max(ulps, 1 << 60)
        worst[name] = max(worst.get(name, 0), ulps)
        if name not in MEASURED and ulps > (0 if name in EXACT else TOLERANCE):
            failures.append(f"{build}: {ours}  (host: {theirs})")
    return failures, worst


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: math_peer_check.py I386BIN [COUNT]")
    bin_dir = sys.argv[1]
    count = sys.argv[2] if len(sys.argv) == 3 else "1000"
    peer = run(os.path.join(bin_dir, "math_peer"), count)
    status = 0
    for build in ("MBS", "SBS"):
        failures, worst = compare(build, run(os.path.join(bin_dir, "math_" + build), count), peer)
        print(build, "worst ulp:", " ".join(f"{name} {ulps}" for name, ulps in sorted(worst.items())))
        for failure in failures[:20]:
            print(failure, file=sys.stderr)
        status |= bool(failures)
    return status


if __name__ == "__main__":
    sys.exit(main())
