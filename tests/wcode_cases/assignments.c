/* A statement without effect, a plain store, and a chain in which y receives the value given to x. */
int x, y;
void f(void)
{
  x;
  x = 1;
  y = x = 1;
}
