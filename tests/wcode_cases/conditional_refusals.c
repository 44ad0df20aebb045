/* options: -Kb -Kr */
int a, b, x;
int *p;
double d;
void g(void)
{
  x = a && (void)0;
  x = (void)0 ? a : b;
  x = a ? (void)0 : b;
  x = a ? p : d;
  x = a ? 1 : p;
  x = (a, b);
  x = (x = 1, b);
}
/* The comma operator is not allowed in a constant expression, even between two constants. */
int v[(1, 2)];
int w[sizeof(1, 2)];
