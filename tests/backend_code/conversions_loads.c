/* Signed and unsigned bytes and shorts widened to int from globals, locals and through a pointer;
   the last two sums are cut to short before the compare. */
signed char sc;
unsigned char uc;
short ss;
unsigned short us;
int v;
void f(signed char *p, int i, int j) {
  unsigned char luc = 7;
  short ls = 8;
  if (sc + i == 1) v = 1;
  if (uc + i == 2) v = 2;
  if (ss + i == 3) v = 3;
  if (us + i == 4) v = 4;
  if (*p + i == 5) v = 5;
  if (luc + i == 6) v = 6;
  if ((short)(i + j) == 7) v = 7;
  if ((short)(ls + uc) == 8) v = 8;
}
