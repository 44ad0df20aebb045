/* Mathematics: the double functions, the Bessel functions, and the record that
   a program's matherr function receives when a math function meets an error. */
#ifndef _MATH_H
#define _MATH_H

extern const double _infinity;
#define HUGE_VAL _infinity

/* What matherr receives: the kind of error (below), the function's name, its
   arguments (the second 0.0 for a function of one argument) and the value to
   return, which matherr sets when it returns non-zero. */
struct exception {
  int type;
  char* name;
  double arg1;
  double arg2;
  double retval;
};
#define DOMAIN 1
#define SING 2
#define OVERFLOW 3
#define UNDERFLOW 4
#define TLOSS 5
/* Type 7: any other floating-point fault. */

int matherr(struct exception* record);

double log(double x);
double log10(double x);
double exp(double x);
double pow(double x, double y);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);
double sin(double x);
double cos(double x);
double tan(double x);
double sinh(double x);
double cosh(double x);
double tanh(double x);
double sqrt(double x);
double fabs(double x);
double fmod(double x, double y);
double ceil(double x);
double floor(double x);
double frexp(double x, int* exponent);
double ldexp(double x, int exponent);
double modf(double x, double* integral);
double _hypot(double x, double y);
struct complex {
  double x, y;
};
double cabs(struct complex z);
double _erf(double x);
double _erfc(double x);
double _gamma(double x);
double _j0(double x);
double _j1(double x);
double _jn(int n, double x);
double _y0(double x);
double _y1(double x);
double _yn(int n, double x);

#endif
