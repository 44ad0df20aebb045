/* Adds an automatic, a static and an inner-block variable: 2 + 1 + 3 gives 6. */
int x;
void f(void)
{
  int t = 1;
  static int s = 3;
  { int u = 2; x = u + t + s; }
}
