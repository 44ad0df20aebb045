/* Masked bits tested against zero; 0xFFFF covers the whole of s, so that test amounts to s == 0. */
volatile int a;
volatile unsigned short s;
void masks(int n) {
  if ((a & 0x100) == 0) a;
  if ((a & 0x30000) != 0) a;
  if ((s & 0xFFFF) == 0) a;
  if ((n & 6) == 0) a;
  if ((n & 0x101) == 0) a;
}
