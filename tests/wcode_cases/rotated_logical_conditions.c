/* options: -O2 */
int a, b, c, x;
void g(void)
{
  while (a && (b || c)) x = 1;
  /* The body runs before the first test, unlike the while and for loops around it. */
  do x = 2; while (a || b);
  for (; a || (b && c); ) x = 3;
}
