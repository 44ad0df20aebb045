/* Reaches members through nested structures, arrays, a union and pointers; w is declared while
   struct T still has no body. */
extern struct T w;
struct T *tp;
struct T { int a; struct { int m; int n[2]; } in; };
struct T as[3], s1, s2;
union U { int i; char c[4]; } u, *up;
int x, c;
struct T g(void);
void f(void)
{
  tp = &w;
  x = w.a;
  x = as[c].in.n[1];
  x = as[1].in.m;
  x = s1.in.m;
  s1.in.n[c] = 3;
  x = u.c[2];
  x = up->c[1];
  u.i++;
  /* Each * cancels the & after it, which leaves x = x. */
  x = *&*&x;
  x = (&*tp)->a;
  x = *"abc";
  x = "abc"[1];
  x = (&s1)->in.n[0];
}
