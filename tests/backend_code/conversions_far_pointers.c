/* Flat and _Seg16 pointers compared after a cast, once in each direction. */
int * _Seg16 fp;
int *p;
int v;
void f(void) {
  if ((int * _Seg16)p == fp) v = 1;
  if ((int *)fp == p) v = 2;
}
