/* options: -Kb -Kr */
struct S { int a; int b; int c[3]; unsigned f : 3; } s, *p, as[2];
_Packed struct S ps;
int x, v, *ip;
void f(void)
{
  x = s.b;
  s.b = v;
  p->b = v;
  x = p->b;
  x = (*p).b;
  x = (&s)->b;
  x = as[0].b;
  p->b += 2;
  x = p->c[1];
  ip = s.c;
  x = s.c[1];
  /* The assignment's value is what the 3-bit f holds afterwards, so a v of 9 puts 1 in x. */
  x = (s.f = v);
  /* C gives a bit-field no address. */
  ip = &s.f;
  ps = s;
}
