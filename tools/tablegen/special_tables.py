#!/usr/bin/env python3
"""Writes the coefficient tables of the Bessel functions, the error function and
the logarithm of the gamma function (runtime/stdlib/special_tables.c), computed
with mpmath at high precision and then rounded to nearest:
- Bessel: Chebyshev coefficients (doubles, c[0] counted half, as the Clenshaw
  sum takes them) of J0, J1/x - 1/4 and the non-logarithmic parts of Y0 and Y1/x
  at t = x^2/8 - 1 for |x| <= 4, and of the amplitude sqrt(x) M(x) - 3/4 and the
  phase x (theta(x) - x + pi/4 (3 pi/4 for order 1)) at t = 32/x^2 - 1 above 4;
- erf, erfc: polynomials (extended, lowest power first): erf(x)/x in x^2 on
  [0, 1]; erfc(x) in x - 1.5 on [1, 2] and in x - 2.5 on [2, 3]; x e^(x^2) erfc(x)
  in 1/x on [3, 8] and on [6.6, 28];
- lgamma: Stirling's series in 1/x (B2k / (2k (2k - 1))), lgamma(1 + e)/e and
  lgamma(2 + e)/e for |e| <= 1/64, and gamma(3 + f) for f in [0, 1].
special_tables.py OUTPUT writes the file; --check FILE compares."""
import sys

import mpmath
from mpmath import mp, mpf

import table_file

mp.dps = 50
NODES = 80

# name, coefficient count, f(t)
def bessel_small(f):
    return lambda t: f(mpmath.sqrt(8 * (t + 1)))


def bessel_large(f):
    return lambda t: f(mpmath.sqrt(32 / (t + 1)))


def j1_over_x(x):
    return mpmath.besselj(1, x) / x - mpf(1) / 4


def y0_rest(x):
    return mpmath.bessely(0, x) - 2 / mp.pi * mpmath.log(x / 2) * mpmath.besselj(0, x)


def y1_rest(x):
    y = mpmath.bessely(1, x) - 2 / mp.pi * mpmath.log(x / 2) * mpmath.besselj(1, x) + 2 / (mp.pi * x)
    return y / x


def amplitude(order):
    def f(x):
        return mpmath.sqrt(x) * mpmath.hypot(mpmath.besselj(order, x), mpmath.bessely(order, x)) - mpf(3) / 4
    return f


def phase(order):
    def f(x):
        base = x - (2 * order + 1) * mp.pi / 4
        theta = mpmath.atan2(mpmath.bessely(order, x), mpmath.besselj(order, x))
        offset = theta - base
        offset -= 2 * mp.pi * mpmath.nint(offset / (2 * mp.pi))
        return x * offset
    return f


CHEBYSHEV = [
    ("_CrtJ0Small", 12, bessel_small(lambda x: mpmath.besselj(0, x))),
    ("_CrtJ0Amplitude", 20, bessel_large(amplitude(0))),
    ("_CrtJ0Phase", 23, bessel_large(phase(0))),
    ("_CrtJ1Small", 12, bessel_small(j1_over_x)),
    ("_CrtJ1Amplitude", 20, bessel_large(amplitude(1))),
    ("_CrtJ1Phase", 23, bessel_large(phase(1))),
    ("_CrtY0Small", 12, bessel_small(y0_rest)),
    ("_CrtY1Small", 12, bessel_small(y1_rest)),
]


def chebyshev(f, count):
    """The first count Chebyshev coefficients of f on [-1, 1], from its values
    at NODES Chebyshev nodes; the ones left out add up to less than 1e-16."""
    nodes = [mpmath.cos(mp.pi * (j + mpf(1) / 2) / NODES) for j in range(NODES)]
    values = [f(t) for t in nodes]
    coefficients = [
        2 * mpmath.fsum(v * mpmath.cos(mp.pi * k * (j + mpf(1) / 2) / NODES) for j, v in enumerate(values)) / NODES
        for k in range(NODES)
    ]
    assert mpmath.fsum(abs(c) for c in coefficients[count:]) < 1e-16
    return coefficients[:count]


def erfc_scaled(u):
    x = 1 / u
    return x * mpmath.exp(x * x) * mpmath.erfc(x)


def erf_over_x(u):
    x = mpmath.sqrt(u)
    return 2 / mpmath.sqrt(mp.pi) if u == 0 else mpmath.erf(x) / x


def lgamma_over(base):
    return lambda e: (mpmath.digamma(base) if e == 0 else mpmath.loggamma(base + e) / e)


# name, coefficient count, f, the interval of its argument
POLYNOMIALS = [
    ("_CrtErfSmall", 13, erf_over_x, (0, 1)),
    ("_CrtErfc15", 21, lambda d: mpmath.erfc(d + mpf(3) / 2), (-mpf(1) / 2, mpf(1) / 2)),
    ("_CrtErfc25", 21, lambda d: mpmath.erfc(d + mpf(5) / 2), (-mpf(1) / 2, mpf(1) / 2)),
    ("_CrtErfcMiddle", 21, erfc_scaled, (mpf(1) / 8, mpf(1) / 3)),
    ("_CrtErfcLarge", 14, erfc_scaled, (mpf(1) / 28, 1 / mpf("6.6"))),
    ("_CrtGammaNear1", 9, lgamma_over(1), (-mpf(1) / 64, mpf(1) / 64)),
    ("_CrtGammaNear2", 9, lgamma_over(2), (-mpf(1) / 64, mpf(1) / 64)),
    ("_CrtGamma3", 16, lambda f: mpmath.gamma(3 + f), (0, 1)),
]


def stirling(count):
    return [mpmath.bernoulli(2 * k) / (2 * k * (2 * k - 1)) for k in range(1, count + 1)]


def polynomial(f, count, interval):
    """Monomial coefficients, lowest power first, of the near-minimax polynomial
    of degree count - 1 on interval (Chebyshev interpolation), within 2e-18."""
    coefficients, error = mpmath.chebyfit(f, interval, count, error=True)
    assert error < 2e-18
    return list(reversed(coefficients))


def extended_words(value):
    """The five words of value rounded to the nearest extended value."""
    with mp.workprec(64):
        v = +mpf(value)
    sign, man, exp, bc = v._mpf_
    if man == 0:
        return [0, 0, 0, 0, 0]
    significand = man << (64 - bc)
    exponent = exp + bc - 1 + 16383
    words = [(significand >> (16 * i)) & 0xFFFF for i in range(4)]
    return words + [exponent | (0x8000 if sign else 0)]


def extended_row(value):
    return "    {{%s}}," % ", ".join("0x%04X" % w for w in extended_words(value))


def double_row(value):
    return "    %r," % float(mpmath.mpf(value))


def table(kind, name, rows):
    return ["", "const %s %s[%d] = {" % (kind, name, len(rows))] + rows + ["};"]


def text():
    lines = [
        "/* The coefficient tables of the Bessel functions, erf, erfc and the",
        "   logarithm of the gamma function: Chebyshev coefficients as doubles,",
        "   polynomial coefficients (lowest power first) as extended values.",
        "   Written by tools/tablegen/special_tables.py. */",
        '#include "special_tables.h"',
    ]
    for name, count, f in CHEBYSHEV:
        lines += table("double", name, [double_row(c) for c in chebyshev(f, count)])
    for name, count, f, interval in POLYNOMIALS:
        lines += table("Extended", name, [extended_row(c) for c in polynomial(f, count, interval)])
    lines += table("Extended", "_CrtGammaStirling", [extended_row(c) for c in stirling(8)])
    return "\n".join(lines) + "\n"


def main(argv):
    return table_file.main(argv, text)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
