/* options: -Kb -Kr */
int f(int, int);
int g(int, ...);
void v(void);
int old();
int (*fp)(int);
struct s { int (*member)(int); } t;
int k(int a, int b, float x, char c) {
  int y;
  f(a, b);
  y = f(1, c);
  v();
  /* After the fixed parameter the default promotions apply: x is passed as double and c as int. */
  g(a, 2.5, x, c);
  old(x, c);
  old(a);
  implicit(a);
  implicit(b);
  fp(y);
  y = (*t.member)(y) + fp(2);
  (v(), f)(a, b);
  return f(f(a, b), y);
}
