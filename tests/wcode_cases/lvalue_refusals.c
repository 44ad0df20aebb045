/* Gathers operands that C refuses, such as writes to a const or the address of a register
   variable, and ends with a valid x++. */
const int k = 1;
int x, *p, a[4];
void *v;
void g(void)
{
  register int r;
  k = 2;
  k++;
  ++k;
  k += 1;
  (x + 1) = 2;
  p = &r;
  p = &(x + 1);
  x = *x;
  x = *v;
  x = x[1];
  x = a[1.0];
  x++;
}
