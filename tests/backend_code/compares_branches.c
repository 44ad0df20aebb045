/* Conditions that guard bare reads of volatiles, which must stay in the code; the last loop never
   ends. */
volatile int a;
volatile unsigned u;
volatile char *p;
signed char c;
unsigned short s;
void branches(int n, int i) {
  if (a < 5) a;
  if (5 < n) a;
  if (u < 7) a;
  if (c < 3) a;
  if (s == 0) a;
  if (n) a;
  if (p) a;
  while (i != a) u;
  for (;;) a;
}
