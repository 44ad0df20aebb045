/* options: -Ti */
int f(int a)
{
  a = 1;
}
