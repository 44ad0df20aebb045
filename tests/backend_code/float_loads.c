/* Loads of each floating type from globals, through a pointer and at an index, truncated to int. */
float f;
double d;
long double ld;
int v;
void g(double *p, float *q) {
  if ((int)f == 1) v = 1;
  if ((int)d == 2) v = 2;
  if ((int)ld == 3) v = 3;
  if ((int)*p == 4) v = 4;
  if ((int)q[2] == 5) v = 5;
}
