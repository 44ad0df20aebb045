/* Postfix steps on bit-fields, with and without use of the old value; the unsigned u wraps from 31
   to 0. */
struct F { unsigned u : 5; signed int s : 7; } *p, a[2];
int y, i;
void f(void)
{
  y = p->u++;
  y = a[i].s--;
  p->u++;
}
