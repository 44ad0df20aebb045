/* Stores, reads and steps through a _Seg16 pointer, which holds a segmented address rather than a
   flat one. */
int * _Seg16 q;
int x;
void f(void)
{
  *q = 1;
  x = q[2];
  q++;
}
