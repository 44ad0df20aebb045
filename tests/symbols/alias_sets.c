/* options: -O1 */
static int s;
int e;
const int ce = 1;
int * _Seg16 volatile * vp;
static union { int i; char c[2]; } u;
double table[4];
int main(void)
{
  struct pair { short a, b; } *pp = 0;
  s = *vp != 0;
  u.i = table[1] + pp->b;
  /* u.c[1] reads a byte of the storage written through u.i just above, so the two accesses
     overlap. */
  return s + ce + e + u.c[1];
}
