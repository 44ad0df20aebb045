/* Operators applied to operands that do not suit them, among them pointers to void, to functions
   and to incomplete structures. */
struct T *t;
extern struct T whole;
struct S { int a; } s;
void *v;
int (*fp)(void);
int x, a[3];
int b[];
void f(void)
{
  x = v[1];
  t[1];
  fp[1];
  v++;
  t++;
  fp++;
  s++;
  *t;
  whole.a;
  t->a;
  x = &b;
  x = s.z;
  x = a[0].a;
}
