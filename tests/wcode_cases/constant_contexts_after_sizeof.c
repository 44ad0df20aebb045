/* An array bound that needs a constant comes after sizeof operands that are undeclared, unsized or
   a comma expression. */
int i;
extern int q[];
void f(void)
{
  i = sizeof(zz);
  i = sizeof q;
  i = sizeof(i, 1);
}
int v[(1, 2)];
