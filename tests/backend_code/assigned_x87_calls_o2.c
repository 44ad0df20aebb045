/* Calls nested among computed double arguments, then a quotient that is stored, converted to int,
   compared and returned. */
double _Optlink g(double a, double b, double c, double d);
double _System h(double a);
double v[12];
long double w;
int k;
double nested(void) {
  return g(v[0] * v[1], v[2] - v[3], v[4] / v[5], g(v[6] - v[7], v[8] * v[9], h(v[10]), v[11]));
}
double twice(double x) {
  double y = (x - v[0]) / (v[1] - x);
  w = y;
  k = (int)(y * x);
  return y < x ? y : x - y;
}
