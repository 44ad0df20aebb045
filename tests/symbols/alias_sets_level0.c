/* options: -O0 */
static int s;
int * _Seg16 volatile * vp;
int f(void)
{
  s = *vp != 0;
  return s;
}
