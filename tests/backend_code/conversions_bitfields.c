/* Bit-fields of several widths and offsets compared with constants; the signed three-bit b holds
   -4 to 3. */
struct S { int a : 2; signed int b : 3; unsigned c : 3; unsigned d : 12; } s;
struct T { unsigned x : 4; unsigned y : 16; unsigned z : 30; signed int w : 6; } t;
int v;
void f(void) {
  if (s.b == 1) v = 1;
  if (s.c == 2) v = 2;
  if (s.d == 3) v = 3;
  if (t.y == 4) v = 4;
  if (t.z == 5) v = 5;
  if (t.w == 6) v = 6;
}
