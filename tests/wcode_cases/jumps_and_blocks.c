/* Jumps forward past a backward label, so the test on x runs before the first decrement. */
int x;
int g(void)
{
  goto later;
again:
  x = x - 1;
  { { x = x * 2; } }
  {}
later:
  if (x > 10) goto again;
  return x + 1;
}
void h(void)
{
  if (x) return;
  x = 1;
}
