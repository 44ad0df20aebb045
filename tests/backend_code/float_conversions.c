/* Conversions among double, float and integers of several widths and signs, each result tested
   against its own constant. */
double d;
float f;
int v;
void g(int i, unsigned u, short s, unsigned char c) {
  if ((unsigned)d == 1) v = 1;
  if ((short)d == 2) v = 2;
  /* A float holds 24 significant bits, so a large i may come back changed. */
  if ((int)(float)i == 3) v = 3;
  if ((int)(float)u == 4) v = 4;
  if ((int)(double)i == 5) v = 5;
  if ((int)(double)u == 6) v = 6;
  if ((int)(double)s == 7) v = 7;
  if ((int)(double)c == 8) v = 8;
  if ((int)(float)d == 9) v = 9;
  if ((int)(double)f == 10) v = 10;
}
