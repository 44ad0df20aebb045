/* Asks __offsetof for a missing member, a variable subscript, steps into a plain int and an
   incomplete structure; the closing a[1] is an ordinary constant offset. */
struct S { char c; int i; int a[2]; };
struct U;
typedef _Packed struct S P;
int n, k;
void f(void)
{
  n = __offsetof(struct S, nosuch) + 1;
  n = __offsetof(struct S, a[k]);
  n = __offsetof(struct S, i[1]);
  n = __offsetof(struct S, i.x);
  n = __offsetof(struct U, x);
  n = __offsetof(_Packed P, i);
  n = __offsetof(struct S, a[1]);
}
