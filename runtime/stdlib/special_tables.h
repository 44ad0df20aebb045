/* The coefficient tables of the Bessel functions, erf, erfc and the logarithm
   of the gamma function (special_tables.c, written by its generator). */
#ifndef CRT_SPECIAL_TABLES_H
#define CRT_SPECIAL_TABLES_H
#include "pow10_tables.h"

/* Chebyshev coefficients at t = x^2/8 - 1 (|x| <= 4) and t = 32/x^2 - 1 (above 4). */
extern const double _CrtJ0Small[12], _CrtJ0Amplitude[20], _CrtJ0Phase[23];
extern const double _CrtJ1Small[12], _CrtJ1Amplitude[20], _CrtJ1Phase[23];
extern const double _CrtY0Small[12], _CrtY1Small[12];

/* Polynomial coefficients, lowest power first. */
extern const Extended _CrtErfSmall[13], _CrtErfc15[21], _CrtErfc25[21], _CrtErfcMiddle[21], _CrtErfcLarge[14];
extern const Extended _CrtGammaNear1[9], _CrtGammaNear2[9], _CrtGamma3[16], _CrtGammaStirling[8];

#endif
