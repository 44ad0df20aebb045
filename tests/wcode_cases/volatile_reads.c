/* Reads volatile objects in statements that drop the value; such reads count as side effects,
   unlike the closing a[1]. */
volatile int v;
volatile int va[4];
volatile int *vp;
int * volatile pv;
struct M { int m; unsigned bits : 3; };
volatile struct M vs;
struct N { volatile double d; } ns;
int a[4];
void g(void)
{
  v;
  va[1];
  *vp;
  vs.m;
  vs.bits;
  ns.d;
  pv;
  (void)v;
  (1, v);
  (v, 2);
  a[v];
  /* The result is 0 whatever v holds, yet v must still be read. */
  v && 0;
  &v;
  &va[2];
  &pv[1];
  vs;
  va;
  a[1];
}
