/* Negates each floating type, and an int widened to double, before truncating to int. */
float f;
double d;
long double ld;
int v;
void g(int i) {
  if ((int)-f == 1) v = 1;
  if ((int)-d == 2) v = 2;
  if ((int)-ld == 3) v = 3;
  if ((int)-(double)i == 4) v = 4;
}
