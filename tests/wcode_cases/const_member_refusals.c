/* A const member bars assignment to the whole structure, while its other members can still be
   stored to. */
struct Mixed { int a; const int b; int c; };
/* The bar reaches outward: because of inner.b, an Outer object cannot be assigned as a whole
   either. */
struct Outer { char tag; struct Mixed inner; };
struct Mixed g, h;
const struct Mixed k;
struct Outer o;
void f(struct Mixed *p, const struct Mixed *q)
{
  g.c = 5;
  p->c = 5;
  o.inner.c = 5;
  g = h;
  *p = h;
  o.inner = h;
  g.b = 1;
  p->b++;
  k.c = 2;
  q->c = 1;
}
