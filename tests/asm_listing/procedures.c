/* Procedures: public and static ones, one from an included file, a switch table, floating
   code, a structure copy by REP MOVSD, immediates and displacements in their hex forms,
   a constant made while generating code, and a source line longer than a listing line. */
#include <included_procedure.h>
struct big { int v[20]; };
int table[300];
static int pick(int k) {
  switch (k) { case 1: return 10; case 2: return 20; case 3: return 300; case 4: return -4; case 5: return 255; }
  return 0;
}
double scale(double x) { return x * 0.25 + 3.0; }
void copy(struct big *d, struct big *s) { *d = *s; }
int frame(void) { int local[70]; local[69] = 0x12345678; return local[69] + table[299]; }
int long_line(int a) { return a + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + 20 + 21 + 22 + 23 + 24 + 25 + 26 + 27 + 28 + 29 + 30 + 31 + 32 + 33 + 34 + 35 + 36 + 37 + 38 + 39 + 40 + 41 + 42 + 43 + 44 + 45 + 46 + 47 + 48 + 49 + 50 + 51 + 52 + 53 + 54 + 55 + 56 + 57 + 58 + 59 + 60; }
int use(void) { return twice(3) + pick(2); }
