/* If statements with and without else, nested, and with an empty first branch. */
int x, y;
void f(void)
{
  if (x) y = 1;
  if (x < 2) y = 2; else y = -x;
  /* The else belongs to the inner if, so nothing is stored when x is 0. */
  if (x) if (y) x = 0; else x = ~y;
  if (!x) ; else { y = 3; }
}
