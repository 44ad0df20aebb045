/* Copies a whole structure from *p and back, then stores through p into its second member. */
struct S { int a; int b; } s, *p;
void f(void)
{
  s = *p;
  *p = s;
  p->b = 1;
}
