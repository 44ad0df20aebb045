/* Casts, negations and sizeof on constants and objects, many of which can be computed while
   compiling. */
char a[10];
char *p;
int i, c;
unsigned u;
void g(void)
{
  i = !p;
  i = !i;
  i = (char)300;
  u = (unsigned char)-1;
  /* Both casts cut toward zero, so this is 2 + -2, or 0. */
  i = (int)2.7 + (int)-2.7;
  p = (void *)0;
  p = (char *)4;
  p = (char *)a;
  p = c ? a : 0;
  i = sizeof a + sizeof(int) + sizeof(a + 1) + sizeof(c, a) + sizeof p;
}
