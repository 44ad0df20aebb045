#!/usr/bin/env python3
"""Writes the standard library's power-of-ten tables (runtime/stdlib/pow10_tables.c):
10^k for k = 0..63 and 10^(64 j) for j = 0..77, and 10^1000, each rounded to the
nearest extended value (64-bit significand, ties to even) by exact integer
arithmetic. pow10_tables.py OUTPUT writes the file; --check FILE compares."""
import sys

import table_file

SMALL, LARGE = 64, 78


def extended(k):
    """The words of 10^k (k >= 0) as an extended value, least significant first,
    and whether it is exact."""
    value = 10**k
    length = value.bit_length()
    if length <= 64:
        return words_of(value << (64 - length), length), True
    shift = length - 64
    significand = value >> shift
    rest = value - (significand << shift)
    half = 1 << (shift - 1)
    if rest > half or (rest == half and significand & 1):
        significand += 1
        if significand >> 64:
            significand >>= 1
            length += 1
    return words_of(significand, length), rest == 0


def words_of(significand, length):
    """The four significand words, least significant first, and the exponent
    word of significand (64 bits, the top one set) times 2^(length - 64)."""
    return [(significand >> (16 * i)) & 0xFFFF for i in range(4)] + [length - 1 + 16383]


def initializer(k):
    return "{{%s}}" % ", ".join("0x%04X" % w for w in extended(k)[0])


def row(k):
    return "    %s, /* 10^%d */" % (initializer(k), k)


def text():
    lines = [
        "/* The powers of ten of the conversions as extended values (significand",
        "   words from the least significant, then the exponent word), each the",
        "   nearest to the exact value. Written by tools/tablegen/pow10_tables.py. */",
        '#include "pow10_tables.h"',
        "",
        "const Extended _Pow10Small[%d] = {" % SMALL,
    ]
    lines += [row(k) for k in range(SMALL)]
    lines += ["};", "", "const Extended _Pow10Large[%d] = {" % LARGE]
    lines += [row(64 * j) for j in range(LARGE)]
    lines += ["};", "", "const Extended _CrtPow10_1000 = %s;" % initializer(1000), ""]
    return "\n".join(lines)


def main(argv):
    # 10^27 = 2^27 * 5^27 and 5^27 < 2^64: these are exact, the next is not.
    assert all(extended(k)[1] for k in range(28)) and not extended(28)[1]
    return table_file.main(argv, text)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
