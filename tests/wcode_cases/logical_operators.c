/* Uses && and || as conditions and as values, with assignments and constants among the operands. */
int a, b, c, x;
int f(void);
void g(void)
{
  if (a && b) x = 1;
  x = a || b;
  if (a && (b || c)) x = 2;
  while (a || b && c) x = 3;
  a && (x = 4);
  x = 0 && f;
  /* The 5 is stored first, then the && yields 0, which is what x ends with. */
  x = (x = 5) && 0;
}
