/* The initializers set the lengths: v and q get two elements each, and q[0].b is zero. */
struct P { int a; int b; };
int f(void)
{
  int v[] = {4, 5};
  struct P q[] = {{1}, {2, 3}};
  return v[1] + q[0].b + q[1].a;
}
