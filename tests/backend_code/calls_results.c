/* Structure results stored in a global, stored through a pointer and discarded, then a double
   result and a call through a pointer. */
struct big { int a[5]; } b, *pb;
struct big make(int);
double half(double);
void (*callback)(int, int);
double d;
void f(void) {
  b = make(1);
  *pb = make(2);
  make(3);
  d = half(d);
  callback(4, 5);
}
