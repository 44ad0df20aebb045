/* Bit-field stores of zero, all ones, mixed bits and a variable; neighbouring fields must survive. */
struct fields { unsigned a : 2; unsigned b : 3; unsigned c : 20; unsigned d : 7; } s;
void f(unsigned v) {
  s.b = 0;
  s.b = 7;
  s.b = 5;
  s.b = v;
  s.c = 0;
  s.c = v;
}
struct wide { unsigned x : 4; unsigned y : 16; unsigned p : 7; unsigned q : 30; } w;
void g(unsigned v) {
  w.y = 0x1234;
  w.y = v;
  w.q = 5;
  w.q = v;
}
