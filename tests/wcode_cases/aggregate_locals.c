/* Local aggregates and enumerations measured with sizeof; LARGE is 40000, too big for a signed
   16-bit type. */
struct S { char c; int i; };
enum Size { SMALL = 1, LARGE = 40000 };
int f(void)
{
  char tag;
  struct S s;
  enum Size size;
  union { short h; char b[3]; } u;
  int n;
  n = LARGE;
  size = SMALL;
  return n + sizeof s + sizeof u + sizeof size;
}
