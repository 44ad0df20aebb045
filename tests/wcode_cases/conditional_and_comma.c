/* Conditional and comma expressions used as values, statements and tests, including a test on a
   floating constant. */
int a, b, c, x, i, j;
double d;
void g(void)
{
  x = c ? a : b;
  c ? (i = 1) : (j = 2);
  d = a < b ? d : i;
  x = (c || a) ? a : b;
  x = (i = 3, b);
  x = (a, b);
  for (i = 0, j = 1; i < j; i = i + 1, j = j - 1) x = 0;
  if ((i = 4, a < b)) x = 5;
  x = 0.5 ? a : b;
}
