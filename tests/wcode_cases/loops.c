/* Runs while, do and for loops, some with header parts left out, and nests them so that break and
   continue must bind to the nearest loop. */
int i, n, s;
void f(void)
{
  while (i < n) i = i + 1;
  for (i = 0; i < n; i = i + 1) s = s + i;
  for (; i; ) i = i - 1;
  for (i = 0; ; i = i + 1) if (i > n) break;
  do s = s - 1; while (s > 0);
  while (n) {
    for (;;) { if (s) continue; break; }
    if (i) continue;
    n = n - 1;
  }
}
