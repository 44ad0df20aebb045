/* Compound assignments on integer and pointer operands; p += 2 moves by two ints, not two bytes. */
int *p, x, a[4];
unsigned u;
char c;
void f(void)
{
  p += 2;
  p -= 1;
  x <<= 2;
  x %= 3;
  u >>= 1;
  x >>= 1;
  x &= 6;
  x ^= 5;
  x |= 4;
  c *= 2;
  x /= 7;
  x = (a[x] -= 1);
}
