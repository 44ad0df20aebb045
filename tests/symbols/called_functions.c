/* Calls from one function to a defined, a prototyped, an undeclared and a pointed-to function. */
int leaf(int a) { return a + 1; }
int (*fp)(int);
double twice(double);
int caller(int a) {
  float f = 1;
  twice(f);
  implicit(a);
  return leaf(a) + fp(a);
}
