/* options: -Ls -Lx */
struct inner { char c; int i; };
struct S { int a; struct inner in; unsigned f : 3; char name[4]; };
struct S s;
struct S arr[3];
int main(void) {
  struct inner copy;
  s.a = 1;
  (s.in).c = 2;
  /* Uses the member struct as a whole, without naming either of its own members. */
  copy = s.in;
  arr[1].f = 3;
  arr[2].in.i = s.a;
  s = arr[0];
  s.name[1] = copy.c;
  return s.a;
}
