/* Adds an int to a pointer from either side, and uses 1.0 + 2.0 as an array size of 3 and as a
   value. */
int *p;
double d, three[(int)(1.0 + 2.0)];
void f(void)
{
  p + 3;
  3 + p;
  d = 1.0 + 2.0;
}
