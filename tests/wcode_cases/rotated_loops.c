/* options: -O2 */
int k, m;
void f(void)
{
  while (k) k = k - 1;
  /* The continue must land on k = k + 1; going straight to the test would repeat the same k for
     ever. */
  for (k = 0; k < m; k = k + 1) { if (m) continue; m = m - k; }
  for (;;) break;
  do m = m + 1; while (m < 9);
}
