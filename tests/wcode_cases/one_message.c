/* Uses one undeclared name twice in an expression, then carries on with a valid statement. */
int x;
void f(void)
{
  x = undeclared + ((((undeclared))));
  x = 2;
}
